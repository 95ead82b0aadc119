/*
 * Tries a profile out and reports the outcome as a success flag with a localized message. Checks
 * that need no server come first, and a refusal there ends the test before a connection is opened.
 * Then connect, ping and version run in that order, each under a fresh time limit, and a standard
 * exception from them becomes a failed result. Ping and version share ownership of the session, so
 * one that outlives its wait still works on a live object.
 */
#include "features/database_services/runtime/database_connection_test_service.h"

#include "core/async.h"
#include "features/database_services/runtime/awaited_within.h"
#include "l10n/failure_text.h"
#include "l10n/localization_scope.h"

#include <QFile>
#include <QFileInfo>

namespace {

DatabaseConnectionTestResult connectionFailure(const QString &message)
{
    return {false, message};
}

// Gives nothing when the file opens for reading, else the failure to show; a path of blanks counts
// as none.
std::optional<DatabaseConnectionTestResult> checkSqliteFile(const DatabaseProfile &profile)
{
    const QString path = profile.databaseFile.value_or(QString()).trimmed();
    if (path.isEmpty())
        return connectionFailure(l10n().dbTestSelectSqliteFile());
    if (!QFileInfo(path).isFile())
        return connectionFailure(l10n().dbTestSqliteFileMissing());
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return connectionFailure(file.errorString());
    return std::nullopt;
}

// With the tunnel enabled only the SSH host and port are checked, not the database's own. An
// absent port, 0 and 65536 are refused; 1 and 65535 pass.
std::optional<DatabaseConnectionTestResult> checkAddress(const DatabaseProfile &profile)
{
    const bool tunnel = profile.sshTunnel && profile.sshTunnel->enabled;
    const QString host = tunnel ? profile.sshTunnel->host : profile.host;
    const std::optional<int> port = tunnel ? std::optional<int>(profile.sshTunnel->port) : profile.port;
    if (host.trimmed().isEmpty() || !port || *port < 1 || *port > 65535)
        return connectionFailure(l10n().dbTestEnterHostAndPort());
    return std::nullopt;
}

void closeLateSession(std::unique_ptr<DatabaseSession> session)
{
    // A connect that finished after its wait: nobody holds it, so it is closed here.
    auto closing = [](std::unique_ptr<DatabaseSession> owned) -> QCoro::Task<> { co_await owned->close(); };
    // The session travels as a parameter, which the coroutine frame owns until close ends; a
    // capture would die with the local lambda.
    detach(closing(std::move(session)), QStringLiteral("database"), QStringLiteral("closeLateConnectionTest"));
}

} // namespace

QCoro::Task<DatabaseConnectionTestResult> DatabaseConnectionTestService::test(DatabaseProfile profile) const
{
    const std::optional<DatabaseConnectionTestResult> refused =
        profile.engine == DatabaseEngine::sqlite ? checkSqliteFile(profile) : checkAddress(profile);
    if (refused)
        co_return *refused;
    std::shared_ptr<DatabaseSession> session;
    DatabaseConnectionTestResult result;
    try {
        // T is deduced from this argument too, so it must already be a std::function.
        const std::function<void(std::unique_ptr<DatabaseSession>)> late = closeLateSession;
        session = co_await awaitedWithin(_runtime.connect(profile), _stepTimeoutMs, late);
        // A step that outlives its wait keeps the session until it ends.
        co_await awaitedWithin(completionOf(session->ping()), _stepTimeoutMs, {}, session);
        const QString answer = co_await awaitedWithin(session->version(), _stepTimeoutMs, {}, session);
        const QString version = answer.trimmed();
        result = {true, version.isEmpty() ? l10n().dbTestSucceeded() : l10n().dbTestConnected(version)};
    } catch (const TimeoutError &) {
        result = connectionFailure(l10n().dbTestTimedOut());
    } catch (const std::exception &error) {
        result = connectionFailure(failureText(error));
    }
    // Null when connecting failed or timed out. A failing close leaves the verdict as it is.
    if (session) {
        try {
            co_await session->close();
        } catch (const std::exception &) {
        }
    }
    co_return result;
}
