#include "features/terminal/terminal_input_filter.h"

#include "core/async.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/terminal/terminal_context_registry.h"

#include <QRegularExpression>

namespace {

const QString kFilterArea = QStringLiteral("terminal");
// What the audit shows in place of a line that answered a request for a secret.
const QString kHiddenAnswer = QStringLiteral("[secret]");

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
    : _contexts(contexts), _audit(audit), _tabId(std::move(tabId)), _host(std::move(host)), _screen(std::move(screen))
{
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
    if (_line.mirror.isEmpty() && !_line.edited && !_prompt && _screen && _host.isTeamHost) {
        if (const auto screen = _screen())
            _prompt = screen->text.left(screen->cursor);
    }

    Line line = _line;
    bool lineSecret = _lineSecret;
    bool firstInWrite = true;
    bool editedNow = false;
    bool secretLineEnded = false;
    QString recordable;
    QStringList entered;
    for (qsizetype i = 0; i < text.size();) {
        const QChar c = text[i];
        if (c == QLatin1Char('\x1b')) {
            i = afterEscape(text, i);
            line.edited = editedNow = true;
            continue;
        }
        ++i;
        if (c == QLatin1Char('\x03')) {
            line = {};
            lineSecret = false;
            _prompt.reset();
            recordable.clear();
            _contexts.discardPendingInput(_tabId);
        } else if (c == QLatin1Char('\x7f') || c == QLatin1Char('\b')) {
            line.mirror.chop(1);
            if (!lineSecret)
                recordable += c;
        } else if (c == QLatin1Char('\x15') && !line.edited) {
            // Ctrl+U with the cursor at the end (nothing moved it): the line editor and the
            // terminal's own line discipline both drop the whole line.
            line.mirror.clear();
            if (!lineSecret)
                recordable += c;
        } else if (isLineEnd(c)) {
            QString command;
            const auto match = check(line, firstInWrite, editedNow, &command);
            if (match) {
                auditBlocked(lineSecret ? kHiddenAnswer : command, *match);
                // An unreadable line is kept as it is: Enter again, once the screen shows it, reads it.
                if (match->matched != kUnreadable) {
                    resetLine();
                    _contexts.discardPendingInput(_tabId);
                }
                return {false, match};
            }
            if (lineSecret) {
                secretLineEnded = true;
                entered.append(kHiddenAnswer);
            } else {
                entered.append(command);
                recordable += c;
            }
            // Only the one answer right after a checked command that asks for it is a secret.
            lineSecret = !lineSecret && asksForSecret(command);
            line = {};
            _prompt.reset();
            firstInWrite = false;
        } else if (c.unicode() > 31) {
            line.mirror += c;
            if (!lineSecret)
                recordable += c;
        } else {
            // Completion and the line editor's own keys (Ctrl+A, Ctrl+R, Ctrl+Y, ...).
            line.edited = editedNow = true;
        }
    }
    _line = line;
    _lineSecret = lineSecret;
    if (line.edited && !text.isEmpty())
        _unshownKeys = true;
    if (secretLineEnded)
        _contexts.discardPendingInput(_tabId);
    if (!recordable.isEmpty())
        _contexts.recordInput(_tabId, recordable);
    for (const QString &command : std::as_const(entered))
        auditEntered(command);
    return {true, std::nullopt};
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
