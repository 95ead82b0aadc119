#pragma once

#include <QString>
#include <QStringList>
#include <stdexcept>

// Its values are in core/failure_kind.h, so a new kind recompiles only what names it.
enum class FailureKind : int;

// Every failure the app raises. Its message is English, for logs and reports; what the
// user reads comes from its kind: failureText (l10n) turns the kind and its arguments into
// the catalogue's sentence. A failure without a kind shows its message.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString &message)
        : std::runtime_error(message.toStdString()), _message(message) {}
    // `args`: the values the kind's sentence names, in its order. `detail`: text from a
    // peer or the system (a server's reason, strerror), shown as it came after the sentence.
    AppError(FailureKind kind, const QString &message, QStringList args = {}, QString detail = {})
        : std::runtime_error(message.toStdString()), _message(message), _failureKind(kind),
          _failureArgs(std::move(args)), _failureDetail(std::move(detail)) {}
    const QString &message() const { return _message; }
    FailureKind failureKind() const { return _failureKind; }
    const QStringList &failureArgs() const { return _failureArgs; }
    const QString &failureDetail() const { return _failureDetail; }

private:
    QString _message;
    FailureKind _failureKind{}; // Unexpected
    QStringList _failureArgs;
    QString _failureDetail;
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

// The message (English, for logs and reports) of any caught failure.
QString errorMessage(const std::exception &error);
