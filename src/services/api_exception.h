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
