#pragma once

#include "inventory/host.h"
#include "features/terminal/command_restrictions_service.h"

#include <QByteArray>
#include <QString>
#include <optional>

class TeamRuntimeAuditService;
class TerminalContextRegistry;

// The one path by which typed, pasted and inserted bytes reach an SSH terminal's host.
// On a host shared through a project it applies the paste rule and the command
// restrictions to the line that the bytes complete, and reports entered and blocked
// lines to the owner; it mirrors the typed line into the tab's transcript. A line
// typed while the host does not echo (a password prompt) is never checked, recorded
// or reported.
class TerminalInputFilter {
public:
    struct Decision {
        // Write the bytes to the session (when one is open).
        bool send = false;
        // Set when a restricted line was dropped: the view shows the restriction dialog.
        std::optional<CommandRestrictionMatch> blocked;
    };

    TerminalInputFilter(TerminalContextRegistry &contexts, TeamRuntimeAuditService &audit, QString tabId, Host host);

    void setHost(Host host) { _host = std::move(host); }
    void setSessionId(std::optional<QString> sessionId) { _sessionId = std::move(sessionId); }

    // `echoOff`: the terminal knows the host is not echoing. Without it the filter
    // still treats a line typed at a password-like prompt as secret.
    Decision filter(const QByteArray &bytes, bool echoOff = false);

    // The line typed since the last Enter, as the filter mirrors it.
    const QString &pendingLine() const { return _pendingLine; }

    // A prompt that asks for something not to be shown ("[sudo] password for x:",
    // "Enter passphrase for key ...:", "Verification code:").
    static bool isSecretPrompt(const QString &promptLine);
    // 9 bytes or more, or more than one byte with a line break, on a shared host.
    bool looksLikePaste(const QByteArray &bytes) const;

private:
    void auditBlocked(const QString &line, const CommandRestrictionMatch &match);
    void auditEntered(const QString &line);

    TerminalContextRegistry &_contexts;
    TeamRuntimeAuditService &_audit;
    QString _tabId;
    Host _host;
    std::optional<QString> _sessionId;
    QString _pendingLine;
    // The line being typed began while the host was not echoing.
    bool _lineSecret = false;
};
