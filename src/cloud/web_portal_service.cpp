/*
 * Asks the cloud for a web address for the wanted page and hands it to the launcher. When the
 * request throws, the failure is reported and the caller's fallback address takes over; without a
 * fallback the same failure goes on to the caller.
 */
#include "cloud/web_portal_service.h"

#include "core/failure_kind.h"
#include "core/errors.h"
#include "core/json_read.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"
#include "cloud/url_launcher.h"

#include <QUrl>

QString WebPortalService::normalizeTarget(const QString &target)
{
    static const QStringList known = {QStringLiteral("settings"), QStringLiteral("activated"),
                                      QStringLiteral("messages"), QStringLiteral("support")};
    // An unknown target becomes "settings", so the request, the report and the error text work
    // with a known word.
    return known.contains(target) ? target : QStringLiteral("settings");
}

QCoro::Task<> WebPortalService::open(QString target, QString fallbackUrl, QJsonObject params)
{
    target = normalizeTarget(target);
    QJsonObject body{{QStringLiteral("target"), target}};
    for (auto it = params.begin(); it != params.end(); ++it)
        body.insert(it.key(), it.value());

    std::optional<QUrl> address;
    std::exception_ptr issueFailure;
    try {
        const QJsonObject reply = co_await _api.post(QStringLiteral("/auth/web-settings-token"), body);
        const QString url = json::textOf(reply.value(QStringLiteral("url"))).trimmed();
        if (!url.isEmpty())
            address = QUrl(url);
    } catch (const std::exception &error) {
        const bool hasFallback = !fallbackUrl.trimmed().isEmpty();
        _errors.report(error, QStringLiteral("web_portal"), QStringLiteral("webPortal.issueToken"),
                       {{QStringLiteral("target"), target}, {QStringLiteral("has_fallback_url"), hasFallback}});
        // Keeps the original exception with its type, to be thrown again below.
        if (!hasFallback)
            issueFailure = std::current_exception();
        else
            address = QUrl(fallbackUrl);
    }
    if (issueFailure)
        std::rethrow_exception(issueFailure);
    // The launcher refuses anything but http and https, for the cloud's address and the fallback
    // alike; a refusal and a browser that does not start end in the same error.
    if (!address || !_launcher.openWebAddress(*address))
        throw AppError(FailureKind::WebPageNotOpened, QStringLiteral("Could not open ") + target + QStringLiteral(" page."));
}
