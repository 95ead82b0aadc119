/*
 * Turns a user action into one POST to the cloud's event log. The public methods choose the level
 * and a prefix, then meet in send, which builds the JSON body and starts a coroutine that nobody
 * awaits.
 */
#include "cloud/log_service.h"

#include "cloud/api_service.h"

#include <QJsonObject>

namespace {

// The body is taken by value, so it lives in the coroutine's frame; the api is a reference and
// must outlive the request.
QCoro::Task<> postQuietly(ApiService &api, QJsonObject body)
{
    try {
        co_await api.post(QStringLiteral("/logs/event"), body);
    } catch (...) {
        // The event log is best effort; its failures are not worth a report.
    }
}

} // namespace

LogService::LogService(ApiService &api)
    : _api(api)
{
}

void LogService::error(const QString &action, const QString &details)
{
    send(QStringLiteral("error"), action, details);
}

void LogService::ssh(const QString &action, const QString &details)
{
    send(QStringLiteral("info"), QStringLiteral("[SSH] ") + action, details);
}

void LogService::sftp(const QString &action, const QString &details)
{
    send(QStringLiteral("info"), QStringLiteral("[SFTP] ") + action, details);
}

void LogService::send(const QString &level, const QString &action, const QString &details)
{
    postQuietly(_api, {{QStringLiteral("level"), level}, {QStringLiteral("action"), action},
                       {QStringLiteral("details"), details}});
}
