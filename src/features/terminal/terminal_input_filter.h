#pragma once

#include "inventory/host.h"
#include "features/terminal/command_restrictions_service.h"
#include "features/terminal/terminal_screen_reader.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

class TeamRuntimeAuditService;
class TerminalContextRegistry;

// The one path by which typed, pasted and inserted bytes reach an SSH terminal's host.
// On a host shared through a project it applies the paste rule and the command
// restrictions to the line the shell will run, and reports entered and blocked lines to
// the owner; it mirrors the typed line into the tab's transcript.
//
// The line is read from the screen after the prompt when the Enter comes (line editing,
// history and completion build lines the keys alone do not show), and the keys' own mirror
// is checked too. A line built by keys the screen has not shown yet cannot be read: on a
// host with restrictions it is refused and audited as unreadable. Nothing the host prints
// turns checking off: only the one line right after a checked command that asks for a
// secret (sudo, su, passwd, ssh, mysql -p, read -s, ...) is kept out of the transcript and audited
// without its text; it is still checked.
//
// An app-side gate guides members; accounts on the host are what binds them.
class TerminalInputFilter {
public:
    using ScreenLineReader = std::function<std::optional<TerminalScreenLine>()>;

    struct Decision {
        // Write the bytes to the session (when one is open).
        bool send = false;
        // Set when a restricted line was dropped: the view shows the restriction dialog and
        // sends `kClearLine` so the shell forgets what was typed of it.
        std::optional<CommandRestrictionMatch> blocked;
    };

    // Moves to the line's end and erases it (Ctrl+E, Ctrl+U), in the shell's line editor
    // and in a terminal's own line discipline alike.
    static inline const QByteArray kClearLine = QByteArrayLiteral("\x05\x15");
    // What a line the filter could not read is reported as.
    static inline const QString kUnreadable = QStringLiteral("unreadable command line");

    TerminalInputFilter(TerminalContextRegistry &contexts, TeamRuntimeAuditService &audit, QString tabId, Host host,
                        ScreenLineReader screen = {});

    void setHost(Host host) { _host = std::move(host); }
    void setSessionId(std::optional<QString> sessionId) { _sessionId = std::move(sessionId); }
    // The host wrote something: keys sent before it have had their chance to show.
    void noteOutput() { _unshownKeys = false; }

    Decision filter(const QByteArray &bytes);

    // The line typed since the last Enter, as the keys' mirror has it.
    const QString &pendingLine() const { return _line.mirror; }

    // A command line that goes on to ask for a secret (a password, a passphrase).
    static bool asksForSecret(const QString &commandLine);
    // A prompt that asks for something not to be shown ("[sudo] password for x:",
    // "Enter passphrase for key ...:"). For whoever types on the user's behalf and must
    // wait (the assistant); the gate never trusts what the host prints.
    static bool isSecretPrompt(const QString &promptLine);
    // 9 bytes or more, or more than one byte with a line break, on a shared host.
    bool looksLikePaste(const QByteArray &bytes) const;

private:
    struct Line {
        QString mirror;
        // Keys the mirror cannot follow (cursor keys, history, completion) shaped the line.
        bool edited = false;
    };

    // The line the shell will run, checked; `command` gets its best reading.
    std::optional<CommandRestrictionMatch> check(const Line &line, bool firstInWrite, bool editedNow, QString *command);
    void resetLine();
    void auditBlocked(const QString &line, const CommandRestrictionMatch &match);
    void auditEntered(const QString &line);

    TerminalContextRegistry &_contexts;
    TeamRuntimeAuditService &_audit;
    QString _tabId;
    Host _host;
    ScreenLineReader _screen;
    std::optional<QString> _sessionId;
    // The line typed since the last Enter.
    Line _line;
    // What stood before the cursor when the line began: the prompt.
    std::optional<QString> _prompt;
    // Editing keys went out and the host has written nothing since.
    bool _unshownKeys = false;
    // The line being typed answers a checked command's request for a secret.
    bool _lineSecret = false;
};
