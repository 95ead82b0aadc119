#pragma once

#include "core/errors.h"

// The REST client's only error: the cloud refused the request.
class ApiException : public AppError {
public:
    ApiException(qint64 statusCode, const QString &message)
        : AppError(message), _statusCode(statusCode) {}
    qint64 statusCode() const { return _statusCode; }

private:
    qint64 _statusCode;
};

// A reply the client cannot use: a field of the wrong type, or more than it accepts. The
// user reads the message; the detail (which field, how large) goes to the log.
class InvalidResponseError : public AppError {
public:
    explicit InvalidResponseError(const QString &detail,
                                  const QString &message = QStringLiteral("Server returned an invalid response"))
        : AppError(message), _detail(detail) {}
    const QString &detail() const { return _detail; }

private:
    QString _detail;
};
