#pragma once

#include <QString>
#include <stdexcept>

// Every failure the app raises carries the text shown to the user.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    const QString &message() const { return _message; }

private:
    QString _message;
};

// A value that breaks a rule of the record or the state it belongs to ("Invalid id.").
class StateError : public AppError {
public:
    using AppError::AppError;
};

// Text that does not have the expected form (colour, Base64, key material).
class FormatError : public AppError {
public:
    using AppError::AppError;
};

// A request that got no answer in its time limit.
class TimeoutError : public AppError {
public:
    using AppError::AppError;
};

// Transport failure: no route, refused connection, TLS, closed socket.
class NetworkError : public AppError {
public:
    using AppError::AppError;
};

// The user-facing text of any caught failure.
QString errorMessage(const std::exception &error);
