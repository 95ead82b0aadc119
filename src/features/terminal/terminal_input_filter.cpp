#include "features/terminal/terminal_input_filter.h"

#include "core/async.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/terminal/terminal_context_registry.h"

#include <QRegularExpression>

namespace {

const QString kFilterArea = QStringLiteral("terminal");
// What the audit shows in place of a line that answered a request for a secret.
const QString kHiddenAnswer = QStringLiteral("[secret]");
// ... and in place of a line the host did not echo (a password at a prompt, `stty -echo`).
const QString kNotEchoed = QStringLiteral("[not echoed]");

// Bracketed paste wraps pasted text in these; the text inside is checked like typing.
QString withoutPasteMarkers(QString text)
{
    text.remove(QStringLiteral("\x1b[200~"));
    text.remove(QStringLiteral("\x1b[201~"));
    return text;
}

// Enter, Ctrl+J and Ctrl+O (run the line and fetch the next) all run the line.
bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QLatin1Char('\x0f');
}

// The index after the escape sequence that starts at `at` (CSI, SS3 or an Alt chord).
qsizetype afterEscape(const QString &text, qsizetype at)
{
    qsizetype i = at + 1;
    if (i >= text.size())
        return i;
    if (text[i] == QLatin1Char('[')) {
        for (++i; i < text.size(); ++i) {
            if (text[i].unicode() >= 0x40 && text[i].unicode() <= 0x7e)
                return i + 1;
        }
        return i;
    }
    if (text[i] == QLatin1Char('O'))
        return std::min(i + 2, text.size());
    return i + 1;
}

} // namespace

TerminalInputFilter::TerminalInputFilter(TerminalContextRegistry &contexts, TeamRuntimeAuditService &audit,
                                         QString tabId, Host host, ScreenLineReader screen)
    : _contexts(contexts), _audit(audit), _tabId(std::move(tabId)), _host(std::move(host)), _screen(std::move(screen)),
      _echoes([this](const TypedEchoQueue::Line &line, bool echoed) { decide(line, echoed); })
{
}

TerminalInputFilter::~TerminalInputFilter()
{
    _echoes.giveUp();
}

void TerminalInputFilter::setSessionId(std::optional<QString> sessionId)
{
    // Lines typed into a session that ended are never echoed by the next one.
    if (_sessionId && sessionId != _sessionId)
        _echoes.giveUp();
    _sessionId = std::move(sessionId);
}

bool TerminalInputFilter::asksForSecret(const QString &commandLine)
{
    static const QRegularExpression asks(
        QStringLiteral("(^|[\\s;&|(`])(sudo|su|doas|passwd|chpasswd|ssh|scp|sftp|ssh-add|ssh-keygen|kinit|htpasswd|gpg|"
                       "psql|(mysql|mariadb|mysqldump)\\s.*(-p|--password)|(docker|podman|helm)\\s+.*login|"
                       "read\\s[^;&|\\n]*-[a-zA-Z]*s[a-zA-Z]*)"
                       "($|[\\s;&|)])"));
    return asks.match(commandLine).hasMatch();
}

std::optional<QString> TerminalInputFilter::changesHowLinesRun(const QString &commandLine)
{
    // Where a command starts: the line's start, after an operator or a subshell's opening.
    const QString start = QStringLiteral("(^|[;&|(`{]|\\$\\()\\s*(sudo\\s+|builtin\\s+|command\\s+)?");
    static const QList<std::pair<QRegularExpression, QString>> rules{
        {QRegularExpression(start + QStringLiteral("(bind|bindkey|zle)(\\s|$)")), kKeyBinding},
        {QRegularExpression(start + QStringLiteral("set\\s+[-+][a-zA-Z]*o\\s+(vi|emacs)\\b")), kEditingMode},
        {QRegularExpression(start + QStringLiteral("(setopt|unsetopt)\\s+.*\\b(vi|emacs)\\b")), kEditingMode},
        {QRegularExpression(start + QStringLiteral("(fc|edit-and-execute-command)(\\s|$)")), kLineEditor},
    };
    for (const auto &[pattern, reason] : rules) {
        if (pattern.match(commandLine).hasMatch())
            return reason;
    }
    // History expansion outside single quotes: "!!", "!-2", "!12", "!word", "!?x?", "!#",
    // "!$", and "^old^new" at the start; "!" before a blank, "=", "(" or the end is none.
    if (commandLine.trimmed().startsWith(QLatin1Char('^')))
        return kHistoryExpansion;
    bool quoted = false;
    for (qsizetype i = 0; i < commandLine.size(); ++i) {
        const QChar c = commandLine[i];
        if (c == QLatin1Char('\\')) {
            ++i;
        } else if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        } else if (c == QLatin1Char('!') && !quoted && i + 1 < commandLine.size()
                   && (i == 0 || commandLine[i - 1] != QLatin1Char('$'))) {
            const QChar next = commandLine[i + 1];
            if (!next.isSpace() && next != QLatin1Char('=') && next != QLatin1Char('(') && next != QLatin1Char('"'))
                return kHistoryExpansion;
        }
    }
    return std::nullopt;
}

bool TerminalInputFilter::isSecretPrompt(const QString &promptLine)
{
    static const QRegularExpression prompt(
        QStringLiteral("(password|passphrase|passcode|\\bpin\\b|verification code|one-time|\\botp\\b|secret|token)"
                       "[^\\n]*:\\s*$"),
        QRegularExpression::CaseInsensitiveOption);
    return prompt.match(promptLine).hasMatch();
}

bool TerminalInputFilter::looksLikePaste(const QByteArray &bytes) const
{
    if (!_host.isTeamHost)
        return false;
    return bytes.size() >= 9 || (bytes.size() > 1 && (bytes.contains('\n') || bytes.contains('\r')));
}

void TerminalInputFilter::resetLine()
{
    _line = {};
    _prompt.reset();
    _lineSecret = false;
    _uncheckedKeys = false;
}

std::optional<CommandRestrictionMatch> TerminalInputFilter::check(const Line &line, bool firstInWrite, bool editedNow,
                                                                  QString *command)
{
    // The screen shows the line only as far as the host has echoed it: read for the first
    // line of a write, whose keys went out before.
    std::optional<QString> shown;
    if (_screen && _host.isTeamHost && firstInWrite) {
        if (const auto screen = _screen()) {
            const bool afterPrompt = _prompt && screen->text.startsWith(*_prompt);
            if (afterPrompt)
                shown = screen->text.mid(_prompt->size()).trimmed();
            else if (line.edited)
                shown = screen->text.trimmed(); // the prompt was redrawn (a history search)
        }
    }
    const bool readable = !line.edited || (shown && !editedNow && !_unshownKeys);
    *command = line.edited ? shown.value_or(line.mirror) : line.mirror;
    QStringList candidates;
    if (!line.edited)
        candidates << line.mirror;
    if (shown)
        candidates << *shown;
    for (const QString &candidate : std::as_const(candidates)) {
        if (auto match = CommandRestrictionsService::match(_host, candidate))
            return match;
        if (_host.commandRestrictionsEnabled) {
            if (const auto reason = changesHowLinesRun(candidate))
                return CommandRestrictionMatch{*reason, QString()};
        }
    }
    if (!readable && _host.commandRestrictionsEnabled)
        return CommandRestrictionMatch{kUnreadable, QString()};
    return std::nullopt;
}

TerminalInputFilter::Decision TerminalInputFilter::filter(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    if (_host.isTeamHost && !_host.allowClipboardPaste && looksLikePaste(bytes)) {
        detach(_audit.policyBlocked(_host, QStringLiteral("clipboard_paste"),
                                    QStringLiteral("Clipboard paste is not allowed for this shared host.")),
               kFilterArea, QStringLiteral("terminal.pastePolicy"));
        return {};
    }
    const QString text = withoutPasteMarkers(QString::fromUtf8(bytes));
    // Ctrl+X Ctrl+E edits the line in $EDITOR and runs what the editor leaves, past any Enter.
    if (restricted() && text.contains(QStringLiteral("\x18\x05"))) {
        const CommandRestrictionMatch match{kLineEditor, QString()};
        auditBlocked(_line.mirror, match);
        return {false, match};
    }
    const bool lineBegins = _line.mirror.isEmpty() && !_line.edited && _line.record.isEmpty();
    if (lineBegins && !_prompt && _screen && _host.isTeamHost) {
        if (const auto screen = _screen())
            _prompt = screen->text.left(screen->cursor);
    }
    if (lineBegins) {
        _line.keptFromModel = isSecretPrompt(_prompt.value_or(_contexts.pendingOutput(_tabId)));
        // Begun where the host's lines run, not after a prompt: it may read the line later.
        _line.atLineStart = _echoes.atLineStart();
        _line.afterPrompt = _echoes.atFreshPrompt();
        _echoes.lineBegins();
        // Typed before the host answered the lines ahead: the keys belong to a prompt still to come.
        if (_line.afterPrompt)
            _promptsOwed = 0;
        _keysAhead = _promptsOwed > 0;
    }

    Line line = _line;
    bool lineSecret = _lineSecret;
    bool firstInWrite = true;
    bool editedNow = false;
    // Keys stand on the shell's line after this write; `cleared` when an Enter or Ctrl+C ended one.
    bool keysLeft = false;
    bool cleared = false;
    QList<TypedEchoQueue::Line> ended;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('\x1b')) {
            i = afterEscape(text, i);
            line.edited = editedNow = keysLeft = true;
            continue;
        }
        ++i;
        if (c == QLatin1Char('\x03')) {
            line = {};
            lineSecret = false;
            keysLeft = false;
            cleared = true;
            _prompt.reset();
        } else if (c == QLatin1Char('\x7f') || c == QLatin1Char('\b')) {
            line.mirror.chop(1);
            line.awaitingEcho.chop(1);
            if (!lineSecret)
                line.record += c;
            keysLeft = true;
        } else if (c == QLatin1Char('\x15') && !line.edited) {
            // Ctrl+U with the cursor at the end (nothing moved it): the line editor and the
            // terminal's own line discipline both drop the whole line.
            line.mirror.clear();
            line.awaitingEcho.clear();
            if (!lineSecret)
                line.record += c;
            keysLeft = true;
        } else if (isLineEnd(c)) {
            QString command;
            const auto match = check(line, firstInWrite, editedNow, &command);
            if (match) {
                auditBlocked(lineSecret ? kHiddenAnswer : command, *match);
                // An unreadable line is kept as it is: Enter again, once the screen shows it, reads it.
                if (match->matched != kUnreadable)
                    resetLine();
                return {false, match};
            }
            // A line after another in the same write waits for the host to read that one first;
            // one begun at a line start, for its echo when the keys outran it (the host busy, not
            // a program without a prompt that echoes each key as it comes).
            const bool late = line.late || !firstInWrite || (line.atLineStart && !line.awaitingEcho.isEmpty());
            if (lineSecret)
                ended.append({kHiddenAnswer, QString(), QString(), QString(), true, false, late, false, false});
            else
                ended.append({command, line.record, line.mirror, line.awaitingEcho, line.keptFromModel, line.edited,
                              late, false, line.afterPrompt && firstInWrite});
            // Only the one answer right after a checked command that asks for it is a secret.
            lineSecret = !lineSecret && asksForSecret(command);
            line = {};
            _prompt.reset();
            firstInWrite = false;
            keysLeft = false;
            cleared = true;
        } else if (c.unicode() > 31) {
            line.mirror += c;
            if (!lineSecret) {
                line.record += c;
                line.awaitingEcho += c;
            }
            keysLeft = true;
        } else {
            // Completion and the line editor's own keys (Ctrl+A, Ctrl+R, Ctrl+Y, ...).
            line.edited = editedNow = keysLeft = true;
        }
    }
    _line = line;
    _lineSecret = lineSecret;
    if (line.edited && !text.isEmpty())
        _unshownKeys = true;
    _promptsOwed += ended.size();
    for (TypedEchoQueue::Line &done : ended)
        _echoes.add(std::move(done));
    // Keys typed at a shell prompt that no Enter of ours has run (yet).
    if (cleared)
        _uncheckedKeys = false;
    if (keysLeft && restricted() && !_keysAhead && _prompt && TerminalScreenReader::looksLikePrompt(*_prompt)) {
        _uncheckedKeys = true;
        _lineFeedSinceKeys = false;
    }
    return {true, std::nullopt};
}

void TerminalInputFilter::decide(const TypedEchoQueue::Line &line, bool echoed)
{
    if (!echoed) {
        auditEntered(kNotEchoed);
        return;
    }
    if (!line.keptFromModel && !line.record.isEmpty())
        _contexts.recordInput(_tabId, line.record + QLatin1Char('\r'));
    auditEntered(line.command);
}

void TerminalInputFilter::noteOutput(const QString &output)
{
    _unshownKeys = false;
    if (output.isEmpty())
        return;
    _echoes.noteOutput(output, _line.awaitingEcho);
    const bool lineFeed = output.contains(QLatin1Char('\n'));
    // The host printed lines while this one was typed: it was busy, not waiting for it.
    if (lineFeed && (!_line.record.isEmpty() || _line.edited))
        _line.late = true;
    if (_uncheckedKeys && lineFeed)
        _lineFeedSinceKeys = true;
    if (lineFeed)
        _lineFeedSincePrompt = true;
}

bool TerminalInputFilter::keysReachedTheirPrompt(const TerminalScreenLine &screen)
{
    if (!_lineFeedSincePrompt || !screen.text.mid(screen.cursor).trimmed().isEmpty())
        return false;
    // The prompt alone, or with the keys typed ahead the shell shows again after it.
    QString beforeCursor = screen.text.left(screen.cursor);
    if (!_line.edited && !_line.mirror.isEmpty() && beforeCursor.endsWith(_line.mirror))
        beforeCursor.chop(_line.mirror.size());
    if (!TerminalScreenReader::looksLikePrompt(beforeCursor))
        return false;
    _lineFeedSincePrompt = false;
    if (--_promptsOwed > 0)
        return false;
    _keysAhead = false;
    _prompt = beforeCursor;
    if (!_line.mirror.isEmpty() || _line.edited) {
        _uncheckedKeys = true;
        _lineFeedSinceKeys = false;
        _uncheckedLine.clear();
    }
    return true;
}

// Keys left at a prompt, then a line feed, then a fresh prompt with nothing after it: the
// shell ran a line no Enter of ours ran (a key bound to accept-line, vi mode, the editor).
void TerminalInputFilter::noteScreen()
{
    if (!(_uncheckedKeys || _keysAhead) || !_screen || !restricted())
        return;
    const auto screen = _screen();
    if (!screen)
        return;
    if (_keysAhead && !keysReachedTheirPrompt(*screen))
        return;
    if (!_uncheckedKeys)
        return;
    if (_prompt && screen->text.startsWith(*_prompt) && !_lineFeedSinceKeys) {
        _uncheckedLine = screen->text.mid(_prompt->size()).trimmed();
        return;
    }
    const QString beforeCursor = screen->text.left(screen->cursor);
    const bool freshPrompt = _lineFeedSinceKeys && screen->text.mid(screen->cursor).trimmed().isEmpty()
                             && TerminalScreenReader::looksLikePrompt(beforeCursor);
    if (!freshPrompt)
        return;
    // The keys were on the prompt's line before it ran (as far as the echo had come), not a
    // line typed ahead of them that the shell showed there.
    const bool shownBeforeRun
        = !_uncheckedLine.isEmpty() && (_line.edited || _line.mirror.trimmed().startsWith(_uncheckedLine));
    const QString ran = shownBeforeRun ? _uncheckedLine : _line.mirror.trimmed();
    if (!ran.isEmpty())
        auditUnchecked(ran);
    _uncheckedKeys = false;
    _uncheckedLine.clear();
    if (shownBeforeRun) {
        resetLine();
        return;
    }
    // Keys the host never showed may have been typed ahead of this prompt: the shell reads
    // them now, so they stay the start of the line, checked with the rest of it.
    _prompt = beforeCursor;
}

void TerminalInputFilter::auditBlocked(const QString &line, const CommandRestrictionMatch &match)
{
    const QJsonObject metadata{{QStringLiteral("command"), TerminalTranscript::sanitize(line).trimmed()},
                               {QStringLiteral("matched"), match.matched},
                               {QStringLiteral("pattern"), match.pattern}};
    detach(_audit.policyBlocked(_host, QStringLiteral("command_restrictions"),
                                QStringLiteral("Command blocked by Command Restrictions: ") + match.matched
                                    + QLatin1Char('.'),
                                metadata),
           kFilterArea, QStringLiteral("terminal.commandRestrictions"));
}

void TerminalInputFilter::auditEntered(const QString &line)
{
    // The audit writer keeps a password given on the line (mysql -p...) out of the owner's log.
    const QString command = TerminalTranscript::sanitize(line).trimmed();
    if (command.isEmpty() || !_host.isTeamHost)
        return;
    const QJsonObject metadata{{QStringLiteral("session_id"), _sessionId ? QJsonValue(*_sessionId) : QJsonValue()},
                               {QStringLiteral("command"), command},
                               {QStringLiteral("source"), QStringLiteral("typed")}};
    detach(_audit.record(_host, QStringLiteral("command_entered"), QStringLiteral("Command entered"), metadata),
           kFilterArea, QStringLiteral("terminal.auditCommandEntered"));
}

void TerminalInputFilter::auditUnchecked(const QString &line)
{
    const QJsonObject metadata{{QStringLiteral("session_id"), _sessionId ? QJsonValue(*_sessionId) : QJsonValue()},
                               {QStringLiteral("command"), TerminalTranscript::sanitize(line).trimmed()},
                               {QStringLiteral("source"), QStringLiteral("screen")}};
    detach(_audit.record(_host, QStringLiteral("unchecked_command"),
                         QStringLiteral("A command ran that the command restrictions did not check."), metadata,
                         QStringLiteral("error")),
           kFilterArea, QStringLiteral("terminal.auditUncheckedCommand"));
}
