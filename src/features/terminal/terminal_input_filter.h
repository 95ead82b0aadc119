#pragma once

#include "inventory/host.h"
#include "features/terminal/command_restrictions_service.h"
#include "features/terminal/terminal_screen_reader.h"
#include "features/terminal/typed_echo_queue.h"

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
// turns checking off.
//
// Secrets typed at a prompt: a line whose typed keys the host never echoed (a password a
// script reads with the echo off) is kept out of the transcript and audited as
// "[not echoed]", the one line right after a checked command that asks for a secret (sudo,
// su, passwd, ssh, mysql -p, read -s, ...) as "[secret]"; both are still checked. Whether
// the keys came back is known from the output once the host has echoed a key of this
// session; lines whose echo is still due at their Enter are decided in the order they were
// typed (`TypedEchoQueue`). A line typed after a prompt that reads like a password question
// is kept from the transcript too, but audited as typed.
//
// The gate fails closed on a host with restrictions: the ways of running a line other than
// its Enter (key bindings, the editing mode, the line editor, history expansion) are
// refused as commands, and when the shell shows a new prompt after keys no Enter of ours
// ran, the line the screen showed is audited as an "unchecked_command".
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
    // What a line that would change how lines run is reported as.
    static inline const QString kKeyBinding = QStringLiteral("key binding");
    static inline const QString kEditingMode = QStringLiteral("editing mode");
    static inline const QString kLineEditor = QStringLiteral("line editor");
    static inline const QString kHistoryExpansion = QStringLiteral("history expansion");

    TerminalInputFilter(TerminalContextRegistry &contexts, TeamRuntimeAuditService &audit, QString tabId, Host host,
                        ScreenLineReader screen = {});

    void setHost(Host host) { _host = std::move(host); }
    ~TerminalInputFilter();
    TerminalInputFilter(const TerminalInputFilter &) = delete;
    TerminalInputFilter &operator=(const TerminalInputFilter &) = delete;

    void setSessionId(std::optional<QString> sessionId);
    // The host wrote something (decoded): keys sent before it have had their chance to show,
    // and their echo, or its absence, is read from it.
    void noteOutput(const QString &output = {});
    // The screen has taken in the output: a fresh prompt after keys no Enter of ours ran is
    // audited.
    void noteScreen();

    Decision filter(const QByteArray &bytes);

    // The line typed since the last Enter, as the keys' mirror has it.
    const QString &pendingLine() const { return _line.mirror; }

    // A command line that goes on to ask for a secret (a password, a passphrase).
    static bool asksForSecret(const QString &commandLine);
    // The reason the gate refuses a line that would run other lines unchecked (binding keys,
    // switching the editing mode, editing the line in $EDITOR, history expansion); none
    // for an ordinary line.
    static std::optional<QString> changesHowLinesRun(const QString &commandLine);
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
        // The keys for the transcript (backspaces included), given to it once the line is decided.
        QString record;
        // Typed characters whose echo has not come back yet.
        QString awaitingEcho;
        // Typed after a prompt that asks for a secret: never given to the transcript.
        bool keptFromModel = false;
        // Lines came while it was typed.
        bool late = false;
        // Begun at a line start of the host's output.
        bool atLineStart = false;
        // Begun at a shell prompt the host wrote after the last line ran.
        bool afterPrompt = false;
    };

    // The line the shell will run, checked; `command` gets its best reading.
    std::optional<CommandRestrictionMatch> check(const Line &line, bool firstInWrite, bool editedNow, QString *command);
    void resetLine();
    // The line ran: into the transcript and the audit when its keys were echoed, else as not echoed.
    void decide(const TypedEchoQueue::Line &line, bool echoed);
    void auditBlocked(const QString &line, const CommandRestrictionMatch &match);
    void auditEntered(const QString &line);
    void auditUnchecked(const QString &line);
    bool restricted() const { return _host.isTeamHost && _host.commandRestrictionsEnabled; }
    // The shell shows the prompt the keys typed ahead were typed for: from here they stand at it.
    bool keysReachedTheirPrompt(const TerminalScreenLine &screen);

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
    // Keys went out at a shell prompt and no Enter of ours has run them yet; the screen's
    // reading of the line they built, and whether the host has moved to a new line since.
    bool _uncheckedKeys = false;
    QString _uncheckedLine;
    bool _lineFeedSinceKeys = false;
    // Lines sent that the host has not answered with a fresh prompt yet, whether a line feed
    // came since the last one, and whether the line being typed was begun before them.
    qsizetype _promptsOwed = 0;
    bool _lineFeedSincePrompt = false;
    bool _keysAhead = false;
    // Ended lines whose echo is still due.
    TypedEchoQueue _echoes;
};
