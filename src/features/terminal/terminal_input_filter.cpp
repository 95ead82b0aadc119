#include "features/terminal/terminal_input_filter.h"
#include "features/terminal/secret_redaction.h"

#include "core/async.h"
#include "inventory/team_runtime_audit_service.h"
#include "features/terminal/terminal_context_registry.h"

#include <QRegularExpression>

namespace {

const QString kFilterArea = QStringLiteral("terminal");

// Bracketed paste wraps pasted text in these; the text inside is checked like typing.
QString withoutPasteMarkers(QString text)
{
    text.remove(QStringLiteral("\x1b[200~"));
    text.remove(QStringLiteral("\x1b[201~"));
    return text;
}

bool isLineEnd(QChar c)
{
    return c == QLatin1Char('\r') || c == QLatin1Char('\n');
}

} // namespace

TerminalInputFilter::TerminalInputFilter(TerminalContextRegistry &contexts, TeamRuntimeAuditService &audit,
                                         QString tabId, Host host)
    : _contexts(contexts), _audit(audit), _tabId(std::move(tabId)), _host(std::move(host))
{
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

TerminalInputFilter::Decision TerminalInputFilter::filter(const QByteArray &bytes, bool echoOff)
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
    if (text == QStringLiteral("\x03")) {
        _pendingLine.clear();
        _lineSecret = false;
        _contexts.discardPendingInput(_tabId);
        return {true, std::nullopt};
    }
    if (text == QStringLiteral("\x7f") || text == QStringLiteral("\b")) {
        _pendingLine.chop(1);
        if (!_lineSecret)
            _contexts.recordInput(_tabId, text);
        return {true, std::nullopt};
    }

    // A write that starts at a secret prompt is kept out of the transcript and the
    // audit whole; its first line is not checked (it is the secret). Lines after it
    // in the same write are checked all the same, so a paste cannot carry a command
    // past the gate behind a password.
    const bool writeSecret = echoOff || isSecretPrompt(_contexts.pendingOutput(_tabId));
    bool lineSecret = _lineSecret || writeSecret;
    bool secretLineEnded = false;
    QString working = _pendingLine;
    QString recordable;
    QStringList entered;
    for (const QChar c : text) {
        if (c == QLatin1Char('\x1b')) {
            // Cursor and function keys: the mirror cannot follow line editing.
            working = _pendingLine;
            lineSecret = _lineSecret || writeSecret;
            break;
        }
        if (isLineEnd(c)) {
            if (lineSecret) {
                secretLineEnded = true;
                lineSecret = false;
            } else if (const auto match = CommandRestrictionsService::match(_host, working)) {
                auditBlocked(working, *match);
                _pendingLine = working;
                _lineSecret = false;
                return {false, match};
            } else {
                entered.append(working);
                if (!writeSecret)
                    recordable += c;
            }
            working.clear();
        } else if (c == QLatin1Char('\t') || c.unicode() > 31) {
            working += c;
            if (!lineSecret && !writeSecret)
                recordable += c;
        }
    }
    _pendingLine = working;
    _lineSecret = lineSecret;
    if (secretLineEnded)
        _contexts.discardPendingInput(_tabId);
    if (!recordable.isEmpty())
        _contexts.recordInput(_tabId, recordable);
    if (!writeSecret) {
        for (const QString &line : entered)
            auditEntered(line);
    }
    return {true, std::nullopt};
}

void TerminalInputFilter::auditBlocked(const QString &line, const CommandRestrictionMatch &match)
{
    const QJsonObject metadata{{QStringLiteral("command"), redactSecrets(TerminalTranscript::sanitize(line)).trimmed()},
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
    // The owner's audit keeps the command, not a password given on its line (mysql -p...).
    const QString command = redactSecrets(TerminalTranscript::sanitize(line)).trimmed();
    if (command.isEmpty() || !_host.isTeamHost)
        return;
    const QJsonObject metadata{{QStringLiteral("session_id"), _sessionId ? QJsonValue(*_sessionId) : QJsonValue()},
                               {QStringLiteral("command"), command},
                               {QStringLiteral("source"), QStringLiteral("typed")}};
    detach(_audit.record(_host, QStringLiteral("command_entered"), QStringLiteral("Command entered"), metadata),
           kFilterArea, QStringLiteral("terminal.auditCommandEntered"));
}
