#pragma once

#include "core/errors.h"

// The REST client's only error: the cloud refused the request.
class ApiException : public AppError {
public:
    // A refusal in the cloud's own words, shown as they came.
    ApiException(qint64 statusCode, const QString &message)
        : AppError(message), _statusCode(statusCode) {}
    // A refusal without words of the cloud's: the user reads the kind's sentence.
    ApiException(qint64 statusCode, FailureKind kind, const QString &message, QStringList args = {})
        : AppError(kind, message, std::move(args)), _statusCode(statusCode) {}
    qint64 statusCode() const { return _statusCode; }

private:
    qint64 _statusCode;
};

// A reply the client cannot use: a field of the wrong type, or more than it accepts. The
// user reads the message; the detail (which field, how large) goes to the log.
class InvalidResponseError : public AppError {
public:
    InvalidResponseError(const QString &detail, FailureKind kind, const QString &message)
        : AppError(kind, message), _detail(detail) {}
    const QString &detail() const { return _detail; }

private:
    QString _detail;
};
