#pragma once

#include "core/notifier.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

class ApiService;
class ErrorSink;

// A maintenance notice of the cloud, served at start or pushed later.
struct MaintenanceNotice {
    // The word the cloud uses in "surfaces" to address this app.
    static constexpr auto kSurface = "desktop";

    bool enabled = false;
    QString message;
    std::optional<QString> startAt;
    std::optional<QString> endAt;
    QString severity = QStringLiteral("warning");
    QStringList surfaces;

    static MaintenanceNotice fromJson(const QJsonObject &json);
    // Whether the notice concerns this app: no surfaces named, or ours among them.
    bool targets() const;

    bool operator==(const MaintenanceNotice &) const = default;
};

// Configuration served by the cloud ("/auth/providers"); every value has a default
// derived from the build-time settings so the app works without it.
struct RuntimeConfig {
    bool loading = true;
    std::optional<QString> desktopClientId;
    QString wsUrl;
    QString downloadUrl;
    QString settingsUrl;
    QString invitationsUrl;
    QString expertsUrl;
    QString messagesUrl;
    int wsPingIntervalSeconds = 25;
    std::optional<MaintenanceNotice> maintenanceNotice;

    // The defaults for the given API and web app addresses (the build-time ones
    // unless a test or the container passes others).
    static RuntimeConfig defaults(const QString &apiUrl, const QString &webAppUrl);
    static RuntimeConfig defaults();

    RuntimeConfig copyWith(bool loading, std::optional<MaintenanceNotice> notice = std::nullopt) const;

    bool operator==(const RuntimeConfig &) const = default;
};

namespace runtime_config {

// The event socket address derived from the API address: same host, ws/wss, the
// port only when it is not the scheme's default, path "/".
QString fallbackWsUrl(const QString &apiUrl);
// Null for null/absent; otherwise the trimmed text form, null when empty.
std::optional<QString> stringOrNull(const QJsonValue &value);
QString stringOrFallback(const QJsonValue &value, const QString &fallback);
// A positive decimal integer, otherwise 25.
int positiveIntOrFallback(const QJsonValue &value);

} // namespace runtime_config

class RuntimeConfigNotifier : public StateNotifier<RuntimeConfig> {
    Q_OBJECT
public:
    RuntimeConfigNotifier(ApiService &api, ErrorSink &errors, QObject *parent = nullptr);

    // Fetches "/auth/providers"; never fails: a failure is reported and the
    // current values stay with loading false.
    QCoro::Task<> load();
    // A notice pushed over the event socket.
    void applyMaintenanceNotice(const QJsonObject &notice);
    // Builds the whole new record from a "/auth/providers" response.
    void applyProviderData(const QJsonObject &response);

private:
    ApiService &_api;
    ErrorSink &_errors;
};
