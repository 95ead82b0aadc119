#pragma once

#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

class AgentService;
class SshChannel;
class SshClient;

// One tmux session as "tmux list-sessions" printed it; fields it lacked are empty.
struct TmuxSessionInfo {
    QString name;
    QString windows;
    QString attached;
    QString created;

    // "<n> windows - attached - <created>", each part only when known ("0" attached
    // clients leave out "attached").
    QString subtitle() const;
    bool operator==(const TmuxSessionInfo &) const = default;
};

// The tmux sessions of a connected host, for the terminal's session menu: list them,
// attach the terminal to one, kill one. Sessions named "trvx-<id>" are kept by the
// session driver and go through it. Failures throw StateError with the text the menu
// shows ("Tmux not installed, please install.", the host's own error, ...).
class MultiplexerSessions {
public:
    explicit MultiplexerSessions(AgentService &agent) : _agent(agent) {}

    // `remoteOs` is the host record's system: Windows hosts take other commands.
    QCoro::Task<QList<TmuxSessionInfo>> list(SshClient *client, std::optional<QString> remoteOs);
    // A new channel in a PTY of that size; the caller binds it and closes the old one.
    QCoro::Task<SshChannel *> attach(SshClient *client, TmuxSessionInfo session, std::optional<QString> remoteOs,
                                     int cols, int rows);
    QCoro::Task<> kill(SshClient *client, TmuxSessionInfo session, std::optional<QString> remoteOs);

    // Lines of "tmux list-sessions -F" with the separator between the fields.
    static QList<TmuxSessionInfo> parseList(const QString &output);
    // tmux runs no server (or the one it ran is going), so there are no sessions.
    static bool isNoServerOutput(const QString &text);
    // The session driver's id when the name is "trvx-" and a valid id.
    static std::optional<QString> agentSessionId(const QString &name);
    // The command for a host: "env -u TMUX " before tmux, except on Windows.
    static QString tmuxCommand(const QString &command, const std::optional<QString> &remoteOs);

private:
    AgentService &_agent;
};
