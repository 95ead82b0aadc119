#pragma once

#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QTcpSocket>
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
// The one style sheet of the HTML pages; the pages' content security policy allows it alone.
const QString &pageStyle();
// An HTML page that no other site may frame, cache or learn the address of.
QHttpServerResponse htmlReply(const QString &html, HttpStatus status = HttpStatus::Ok);
QHttpServerResponse redirectReply(const QUrl &location);

// Runs a route body: an HttpError becomes its JSON reply, anything else a logged 500.
QHttpServerResponse respond(const std::function<QHttpServerResponse()> &handler);

// The answer of a route that finishes later (after password hashing): the route takes the
// responder and answers through this once its work is done, unless the client has left.
class DeferredReply {
public:
    explicit DeferredReply(QHttpServerResponder &&responder);
    // Runs the route's first part; a refusal it throws is answered at once, else the work it
    // started answers later with send().
    void begin(const std::function<void()> &work);
    // Runs the handler as respond() does and sends its answer; only the first answer counts.
    void send(const std::function<QHttpServerResponse()> &handler);

private:
    void write(const QHttpServerResponse &response);

    QHttpServerResponder _responder;
    QPointer<QTcpSocket> _socket;
    bool _sent = false;
};

QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name);

// Request body readers; bad input throws HttpError 400 naming the field.
QJsonObject jsonBody(const QHttpServerRequest &request);
QString requiredText(const QJsonObject &body, const QString &key);
QString optionalText(const QJsonObject &body, const QString &key);

QString normalizedEmail(const QString &email);
// A lower-cased e-mail that looks like an address and hides no control or format
// character; throws 400 otherwise.
QString requiredEmail(const QJsonObject &body, const QString &key = QStringLiteral("email"));
