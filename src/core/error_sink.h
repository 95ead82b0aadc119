#pragma once

#include <QString>
#include <exception>

// Where failures of work that nobody awaits are reported. Core code knows only this
// interface; the app installs its reporter here when it is composed.
class ErrorSink {
public:
    virtual ~ErrorSink() = default;
    virtual void report(const std::exception &failure, const QString &area, const QString &operationId) = 0;
};

// Installs the sink (nullptr: failures go to the warning log). The caller keeps it
// alive until it installs another.
void setErrorSink(ErrorSink *sink);

// Hands a failure to the installed sink.
void reportFailure(const std::exception &failure, const QString &area, const QString &operationId);
