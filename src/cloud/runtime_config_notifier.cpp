/*
 * Turns the cloud's JSON configuration into a complete RuntimeConfig and publishes it through the
 * notifier's state. The constructor seeds that state with defaults; load() marks it as loading,
 * awaits the response and hands it to applyProviderData(), which builds a fresh record and sets it
 * in one step. A page address missing from the response keeps its current value. A pushed notice
 * takes the shorter way through copyWith(), which leaves the addresses alone.
 */
#include "cloud/runtime_config_notifier.h"

#include "config/app_config.h"
#include "core/json_read.h"
#include "cloud/api_service.h"
#include "core/error_sink.h"

#include <QJsonArray>
#include <QUrl>

namespace runtime_config {

QString fallbackWsUrl(const QString &apiUrl)
{
    const QUrl api(apiUrl);
    const bool secure = api.scheme() == QLatin1String("https");
    QUrl socket;
    socket.setScheme(secure ? QStringLiteral("wss") : QStringLiteral("ws"));
    socket.setHost(api.host());
    const int port = api.port();
    // QUrl gives -1 when the address names no port. An https address with port 443 therefore
    // yields no port, 8443 is carried over, and 443 on a plain http address is carried over too,
    // since it is not the default there.
    const bool defaultPort = port == -1 || (port == 443 && secure)
        || (port == 80 && api.scheme() == QLatin1String("http"));
    if (!defaultPort)
        socket.setPort(port);
    socket.setPath(QStringLiteral("/"));
    return socket.toString();
}

std::optional<QString> stringOrNull(const QJsonValue &value)
{
    if (value.isNull() || value.isUndefined())
        return std::nullopt;
    // Text made only of spaces trims to nothing and counts as missing, so stringOrFallback()
    // replaces it as well.
    const QString text = json::textOf(value).trimmed();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

QString stringOrFallback(const QJsonValue &value, const QString &fallback)
{
    return stringOrNull(value).value_or(fallback);
}

int positiveIntOrFallback(const QJsonValue &value)
{
    bool ok = false;
    // toInt() clears ok for text that is no number and for a value too large for int; those, 0 and
    // negative numbers all end as 25.
    const int parsed = json::textOf(value).toInt(&ok, 10);
    return ok && parsed > 0 ? parsed : 25;
}

} // namespace runtime_config

MaintenanceNotice MaintenanceNotice::fromJson(const QJsonObject &json)
{
    MaintenanceNotice notice;
    // Only the JSON value true enables the notice; the text "true" or the number 1 leaves it off.
    notice.enabled = json.value(QLatin1String("enabled")) == QJsonValue(true);
    notice.message = json::stringOr(json, QStringLiteral("message"));
    notice.startAt = runtime_config::stringOrNull(json.value(QLatin1String("startAt")));
    notice.endAt = runtime_config::stringOrNull(json.value(QLatin1String("endAt")));
    notice.severity = json::stringOr(json, QStringLiteral("severity"), QStringLiteral("warning"));
    const QJsonValue surfaces = json.value(QLatin1String("surfaces"));
    // Anything but an array leaves the list empty, which targets() reads as a notice for every
    // surface.
    if (surfaces.isArray()) {
        for (const QJsonValue &surface : surfaces.toArray())
            notice.surfaces.append(json::textOf(surface));
    }
    return notice;
}

bool MaintenanceNotice::targets() const
{
    return surfaces.isEmpty() || surfaces.contains(QLatin1String(kSurface));
}

RuntimeConfig RuntimeConfig::defaults(const QString &apiUrl, const QString &webAppUrl)
{
    RuntimeConfig config;
    config.wsUrl = runtime_config::fallbackWsUrl(apiUrl);
    config.downloadUrl = AppConfig::downloadUrl();
    config.settingsUrl = webAppUrl + QStringLiteral("/settings");
    config.invitationsUrl = webAppUrl + QStringLiteral("/invitations");
    config.expertsUrl = webAppUrl + QStringLiteral("/activated");
    config.messagesUrl = webAppUrl + QStringLiteral("/messages");
    return config;
}

RuntimeConfig RuntimeConfig::defaults()
{
    return defaults(AppConfig::apiUrl(), AppConfig::webAppUrl());
}

RuntimeConfig RuntimeConfig::copyWith(bool loading, std::optional<MaintenanceNotice> notice) const
{
    RuntimeConfig copy = *this;
    copy.loading = loading;
    // Null means "keep the present notice", so this method cannot remove one; applyProviderData()
    // can, because it starts from an empty record.
    if (notice)
        copy.maintenanceNotice = std::move(notice);
    return copy;
}

// The socket fallback follows the address the app really talks to.
RuntimeConfigNotifier::RuntimeConfigNotifier(ApiService &api, ErrorSink &errors, QObject *parent)
    : StateNotifier(RuntimeConfig::defaults(api.baseUrl(), AppConfig::webAppUrl()), parent), _api(api), _errors(errors)
{
}

QCoro::Task<> RuntimeConfigNotifier::load()
{
    setState(state().copyWith(true));
    try {
        const QJsonObject response = co_await _api.get(QStringLiteral("/auth/providers"));
        applyProviderData(response);
    } catch (const std::exception &error) {
        _errors.report(error, QStringLiteral("config"), QStringLiteral("runtimeConfig.load"));
        // The state is read again after the wait, so a notice applied while the request ran is
        // kept.
        setState(state().copyWith(false));
    }
}

void RuntimeConfigNotifier::applyMaintenanceNotice(const QJsonObject &notice)
{
    setState(state().copyWith(false, MaintenanceNotice::fromJson(notice)));
}

void RuntimeConfigNotifier::applyProviderData(const QJsonObject &response)
{
    using namespace runtime_config;
    const QJsonObject google = response.value(QLatin1String("google")).toObject();
    const QJsonObject app = response.value(QLatin1String("app")).toObject();
    // This may refer straight into the live state, so setState() has to stay behind the last read
    // of it.
    const RuntimeConfig &current = state();

    // Starting from an empty record means that a notice or desktopClientId the response leaves out
    // is dropped, not carried over.
    RuntimeConfig next;
    const QJsonValue notice = app.value(QLatin1String("maintenanceNotice"));
    if (notice.isObject())
        next.maintenanceNotice = MaintenanceNotice::fromJson(notice.toObject());
    next.desktopClientId = stringOrNull(google.value(QLatin1String("desktopClientId")));
    // The socket fallback is derived anew from the API address and not taken from the current
    // state, so an earlier served address does not linger.
    next.wsUrl = stringOrFallback(app.value(QLatin1String("wsUrl")), fallbackWsUrl(_api.baseUrl()));
    next.downloadUrl = stringOrFallback(app.value(QLatin1String("downloadUrl")), current.downloadUrl);
    next.settingsUrl = stringOrFallback(app.value(QLatin1String("settingsUrl")), current.settingsUrl);
    next.invitationsUrl = stringOrFallback(app.value(QLatin1String("invitationsUrl")), current.invitationsUrl);
    next.expertsUrl = stringOrFallback(app.value(QLatin1String("expertsUrl")), current.expertsUrl);
    next.messagesUrl = stringOrFallback(app.value(QLatin1String("messagesUrl")), current.messagesUrl);
    next.wsPingIntervalSeconds = positiveIntOrFallback(app.value(QLatin1String("wsPingIntervalSeconds")));
    next.loading = false;
    setState(std::move(next));
}
