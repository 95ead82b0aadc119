#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class ErrorSink;
class SshChannel;
class SshClient;
struct SshExecResult;

// Keeps terminal sessions alive on a host after the SSH connection drops: as tmux
// sessions named "trvx-<session id>" on Linux and macOS hosts, and through the session
// agent (`tarvex-agent`, uploaded to "~/.tarvex/agent", over psmux) on Windows hosts
// whose SSH shell is a POSIX one (Git Bash). Every remote command runs on its own exec
// channel; every value in a command line is quoted, and session ids are checked first.
class AgentService : public QObject {
    Q_OBJECT
public:
    // Asks the user whether the host may get its multiplexer installed.
    using InstallPrompt = std::function<QCoro::Task<bool>()>;
    // The bytes of an agent build carried by the app ("tarvex-agent-windows-amd64.exe"),
    // none when the app has no such build.
    using AssetReader = std::function<std::optional<QByteArray>(const QString &assetName)>;

    enum class HostKind { Unsupported, Tmux, Agent };

    // Limits: each remote command; the automatic steps of a preparation together (the
    // user's answer and the installation they agreed to are not counted); an installation.
    static constexpr int kCommandLimitMs = 10000;
    static constexpr int kPreparationLimitMs = 20000;
    static constexpr int kInstallLimitMs = 120000;

    AgentService(ErrorSink &errors, AssetReader assets, QObject *parent = nullptr);
    ~AgentService() override;

    // True when sessions can be kept on the client's host: tmux is there, or the agent
    // answers (uploaded when missing; its multiplexer installed only when `askInstall`
    // agrees). Callers with the same key share one preparation. Never throws: a failure
    // is reported and yields false, and the terminal opens a plain shell instead.
    QCoro::Task<bool> ensureAgent(SshClient *client, QString cacheKey, InstallPrompt askInstall);
    // True when the session exists afterwards (made now or before).
    QCoro::Task<bool> createSession(SshClient *client, QString sessionId);
    // The session in a PTY of that size; its output starts with the session's history.
    QCoro::Task<SshChannel *> attachSession(SshClient *client, QString sessionId, int cols, int rows);
    // Ends the session on the host; the command's outcome is not looked at.
    QCoro::Task<> destroySession(SshClient *client, QString sessionId);

    void registerLiveSession(const QString &sessionId, SshClient *client);
    // Forgets the live client without closing it; the session stays on the host.
    void unregisterLiveSession(const QString &sessionId) { _liveClients.remove(sessionId); }
    bool isDestroyingSession(const QString &sessionId) const { return _destroying.contains(sessionId); }
    // Closing a tab: ends its session on the host and closes the client. Marks the
    // session as being destroyed before anything is sent, so the tab's view, disposed
    // meanwhile, leaves the client open (and may hand it to this object, which then
    // deletes it too).
    QCoro::Task<> destroyIfLive(QString sessionId);

    // Letters, digits, "_" and "-", 1 to 64 characters (what the agent accepts).
    static bool isValidSessionId(const QString &sessionId);
    // What the host needs, from "uname -s -m" ("Linux x86_64", "MINGW64_NT-10.0 x86_64").
    static HostKind hostKindOf(const QString &unameOutput);
    // The agent build for a Windows host ("tarvex-agent-windows-amd64.exe"); none for
    // other systems and machines.
    static std::optional<QString> agentAssetFor(const QString &unameOutput);
    // The command line of "create", "attach" or "destroy" for a valid session id.
    static QString sessionCommand(HostKind kind, const QString &action, const QString &sessionId);

    // Remembered per client once known.
    QCoro::Task<HostKind> hostKind(SshClient *client);

signals:
    void preparationEnded(const QString &cacheKey, bool ready);

private:
    struct Preparation {
        std::optional<bool> result;
    };

    QCoro::Task<> prepare(QPointer<SshClient> client, QString cacheKey, InstallPrompt askInstall,
                          std::shared_ptr<Preparation> preparation);
    QCoro::Task<bool> prepareAgent(QPointer<SshClient> client, InstallPrompt askInstall,
                                   std::shared_ptr<QDeadlineTimer> deadline);
    QCoro::Task<QString> uname(QPointer<SshClient> client, std::shared_ptr<QDeadlineTimer> deadline = nullptr);
    QCoro::Task<> upload(QPointer<SshClient> client, QString assetName);
    // Runs one command within its limit and, when given, the preparation's deadline.
    QCoro::Task<SshExecResult> run(QPointer<SshClient> client, QString command,
                                   std::shared_ptr<QDeadlineTimer> deadline = nullptr, int limitMs = kCommandLimitMs);
    bool pingAnswered(const SshExecResult &ping);

    ErrorSink &_errors;
    AssetReader _assets;
    QHash<QString, QPointer<SshClient>> _liveClients;
    QSet<QString> _destroying;
    QHash<QString, std::shared_ptr<Preparation>> _inFlight;
    // "uname -s -m" of each connected client, asked once.
    QHash<const SshClient *, QString> _unames;
};
