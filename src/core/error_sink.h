#pragma once

#include <QString>
#include <QVariantMap>
#include <exception>

// Where caught failures are reported, with the area and the operation id they
// belong to and any context (the reporter redacts secrets from it). Core code knows
// only this interface. The container owns the app's reporter and installs it here
// for the work that has no owner to ask (detached tasks, task scopes, screens);
// services and state holders that report are handed their sink.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void report(const std::exception &failure, const QString &area, const QString &operationId,
                        const QVariantMap &context = {}) = 0;
    // A step worth knowing when a later report is read; a sink that keeps no trail drops it.
    virtual void addBreadcrumb(const QString & /*category*/, const QString & /*message*/, const QVariantMap & /*data*/ = {}) {}
};

// Installs the sink (nullptr: failures go to the warning log). The caller keeps it
// alive until it installs another.
void setErrorSink(ErrorSink *sink);

// Hands a failure to the installed sink.
void reportFailure(const std::exception &failure, const QString &area, const QString &operationId,
                   const QVariantMap &context = {});
