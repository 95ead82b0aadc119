#pragma once

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

using HttpStatus = QHttpServerResponse::StatusCode;

// A refusal that a route answers as {"message": ..., "code": ...} with its status.
class HttpError : public std::runtime_error {
public:
    HttpError(HttpStatus status, const QString &message, const QString &code = {});
    HttpStatus status() const { return _status; }
    const QString &message() const { return _message; }
    const QString &code() const { return _code; }

private:
    HttpStatus _status;
    QString _message;
    QString _code;
};

QHttpServerResponse jsonReply(const QJsonObject &body, HttpStatus status = HttpStatus::Ok);
QHttpServerResponse errorReply(HttpStatus status, const QString &message, const QString &code = {});
QHttpServerResponse htmlReply(const QString &html, HttpStatus status = HttpStatus::Ok);
QHttpServerResponse redirectReply(const QUrl &location);

// Runs a route body: an HttpError becomes its JSON reply, anything else a logged 500.
QHttpServerResponse respond(const std::function<QHttpServerResponse()> &handler);

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name);

// Request body readers; bad input throws HttpError 400 naming the field.
QJsonObject jsonBody(const QHttpServerRequest &request);
QString requiredText(const QJsonObject &body, const QString &key);
QString optionalText(const QJsonObject &body, const QString &key);

QString normalizedEmail(const QString &email);
// A lower-cased e-mail that looks like an address; throws 400 otherwise.
QString requiredEmail(const QJsonObject &body, const QString &key = QStringLiteral("email"));
