#pragma once

#include "core/error_sink.h"

#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>

// One caught failure as handed to the error-reporting client.
struct ErrorReport {
    QString message;     // failure text with query strings and bearer tokens removed
    QString feature;     // tag "feature"
    QString operation;   // tag "operation"
    QVariantMap context; // named context "tarvex"; empty means none set
};

struct Breadcrumb {
    QString category;
    QString message;
    QVariantMap data;
    QDateTime timestamp;
};

// The app's error reporter, owned by the container (which installs it as the error
// sink) and handed to the services that report. Without a DSN (the default) nothing
// leaves the device: reports go to the local log only.
class SentryReporter : public ErrorSink {
public:
    using Client = std::function<void(const ErrorReport &, const QList<Breadcrumb> &)>;

    // Tests and a hosted client (once a DSN is configured) pass their client.
    explicit SentryReporter(Client client = {});

    void report(const std::exception &failure, const QString &feature, const QString &operation,
                const QVariantMap &context = {}) override;
    void addBreadcrumb(const QString &category, const QString &message, const QVariantMap &data = {}) override;

    // Replaces the client; the breadcrumbs start afresh.
    void setClient(Client client);

    static bool shouldIgnore(const QString &failureText, const QString &operation);
    static QVariantMap sanitizeContext(const QVariantMap &context);
    static QString scrubText(const QString &text);

private:
    static void logLocally(const ErrorReport &report, const QList<Breadcrumb> &breadcrumbs);

    QMutex _mutex; // reports may come from worker threads
    Client _client;
    QList<Breadcrumb> _breadcrumbs;
};
