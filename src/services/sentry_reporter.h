#pragma once

#include <QDateTime>
#include <QString>
#include <QVariantMap>
#include <exception>
#include <functional>

// One caught failure as handed to the error-reporting client.
struct ErrorReport {
    QString message;     // failure text with query strings and bearer tokens removed
    QString stackTrace;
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

// Static facade over the error-reporting client. Without a DSN (the default)
// nothing leaves the device: reports go to the local log only.
class SentryReporter {
public:
    using Client = std::function<void(const ErrorReport &, const QList<Breadcrumb> &)>;

    static void captureException(const std::exception &failure, const QString &stackTrace,
                                 const QString &feature, const QString &operation,
                                 const QVariantMap &context = {});
    static void captureCaught(const std::exception &failure, const QString &feature,
                              const QString &operation, const QString &stackTrace = {},
                              const QVariantMap &context = {});
    static void addBreadcrumb(const QString &category, const QString &message,
                              const QVariantMap &data = {});

    // Replaces the client (tests, or a hosted client once a DSN is configured).
    static void setClient(Client client);

    static bool shouldIgnore(const QString &failureText, const QString &operation);
    static QVariantMap sanitizeContext(const QVariantMap &context);
    static QString scrubText(const QString &text);

private:
    static void logLocally(const ErrorReport &report, const QList<Breadcrumb> &breadcrumbs);
};
