/*
 * Holds the shared HTTP helpers: building replies, turning exceptions into error answers, and
 * reading and checking request input. The input readers throw HttpError on bad data, so they are
 * meant to run inside respond or DeferredReply, which catch it. DeferredReply serves handlers that
 * finish later: begin runs the first part and answers only if it throws, send delivers the final
 * answer, and both end in write, which lets one answer through.
 */
#include "cloud_http.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTextStream>
#include <QUrl>
#include <algorithm>

HttpError::HttpError(HttpStatus status, const QString &message, const QString &code)
    : std::runtime_error(message.toStdString()), _status(status), _message(message), _code(code)
{
}

QHttpServerResponse jsonReply(const QJsonObject &body, HttpStatus status)
{
    return QHttpServerResponse(body, status);
}

QHttpServerResponse errorReply(HttpStatus status, const QString &message, const QString &code)
{
    QJsonObject body{{QStringLiteral("message"), message}};
    if (!code.isEmpty())
        body.insert(QStringLiteral("code"), code);
    return QHttpServerResponse(body, status);
}

// htmlReply puts the hash of this exact text in its policy, so a page must embed it unchanged in
// its style element or the browser ignores the styles.
const QString &pageStyle()
{
    static const QString style = QStringLiteral(
        "body{font-family:sans-serif;background:#111827;color:#e5e7eb;display:flex;"
        "justify-content:center;padding-top:10vh}"
        ".card{background:#1f2937;border-radius:12px;padding:32px;max-width:420px}"
        "a.button,button{display:inline-block;margin:12px 8px 0 0;padding:8px 16px;border-radius:6px;"
        "background:#2563eb;color:#fff;text-decoration:none;border:0;font-size:14px}"
        "input{display:block;width:100%;margin:6px 0;padding:6px}");
    return style;
}

QHttpServerResponse htmlReply(const QString &html, HttpStatus status)
{
    // Forms post to the cloud itself; the sign-in pages then redirect to the app's loopback callback.
    static const QByteArray policy
        = "default-src 'none'; style-src 'sha256-"
        + QCryptographicHash::hash(pageStyle().toUtf8(), QCryptographicHash::Sha256).toBase64()
        + "'; form-action 'self' http://127.0.0.1:* http://localhost:*; frame-ancestors 'none'; base-uri 'none'";
    QHttpServerResponse response(QByteArrayLiteral("text/html; charset=utf-8"), html.toUtf8(), status);
    response.setHeader(QByteArrayLiteral("Content-Security-Policy"), policy);
    response.setHeader(QByteArrayLiteral("X-Frame-Options"), QByteArrayLiteral("DENY"));
    response.setHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-store"));
    response.setHeader(QByteArrayLiteral("Referrer-Policy"), QByteArrayLiteral("no-referrer"));
    return response;
}

QHttpServerResponse redirectReply(const QUrl &location)
{
    QHttpServerResponse response(HttpStatus::Found);
    // Percent-encoded, because a header value cannot carry raw spaces or non-ASCII characters.
    response.setHeader(QByteArrayLiteral("Location"), location.toEncoded());
    return response;
}

// HttpError derives from std::runtime_error, so its catch has to come first or each refusal would
// turn into a 500. The text of other exceptions goes to stderr only; the client gets a fixed
// message.
QHttpServerResponse respond(const std::function<QHttpServerResponse()> &handler)
{
    try {
        return handler();
    } catch (const HttpError &error) {
        return errorReply(error.status(), error.message(), error.code());
    } catch (const std::exception &error) {
        QTextStream(stderr) << "tarvex-cloud: internal error: " << error.what() << Qt::endl;
        return errorReply(HttpStatus::InternalServerError, QStringLiteral("Internal server error."));
    }
}

DeferredReply::DeferredReply(QHttpServerResponder &&responder)
    : _responder(std::move(responder)), _socket(_responder.socket())
{
}

void DeferredReply::begin(const std::function<void()> &work)
{
    bool started = false;
    const QHttpServerResponse refusal = respond([&] {
        work();
        // Reached only if work did not throw. The Accepted response merely satisfies respond's
        // signature and is never written.
        started = true;
        return QHttpServerResponse(HttpStatus::Accepted);
    });
    if (!started)
        write(refusal);
}

void DeferredReply::send(const std::function<QHttpServerResponse()> &handler)
{
    write(respond(handler));
}

void DeferredReply::write(const QHttpServerResponse &response)
{
    // The first answer wins. If work hands its task to the pool and then throws, the refusal goes
    // out and the later send does nothing.
    if (_sent)
        return;
    _sent = true;
    // The client may have disconnected while the work ran; the reply is then dropped, though it
    // still counts as sent.
    if (_socket && _socket->state() == QAbstractSocket::ConnectedState)
        response.write(std::move(_responder));
}

// Header names are compared without case and the first match is returned. An absent header and an
// empty one both give an empty array.
QByteArray headerValue(const QHttpServerRequest &request, const QByteArray &name)
{
    for (const auto &[key, value] : request.headers()) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QJsonObject jsonBody(const QHttpServerRequest &request)
{
    const QByteArray body = request.body();
    // An empty or blank body counts as an empty object, so required fields are then reported by
    // name.
    if (body.trimmed().isEmpty())
        return {};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Request body must be a JSON object."));
    return document.object();
}

QString optionalText(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    // A missing key and an explicit null both read as an empty text; a number or other type is
    // refused.
    if (value.isUndefined() || value.isNull())
        return {};
    if (!value.isString())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" must be a text.").arg(key));
    return value.toString();
}

QString requiredText(const QJsonObject &body, const QString &key)
{
    const QString text = optionalText(body, key);
    if (text.trimmed().isEmpty())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" is required.").arg(key));
    // Trimming is only for the check; the text is returned as sent, and callers trim where they
    // need to.
    return text;
}

QString normalizedEmail(const QString &email)
{
    return email.trimmed().toLower();
}

QString requiredEmail(const QJsonObject &body, const QString &key)
{
    static const QRegularExpression shape(QStringLiteral("^[^\\s@]+@[^\\s@]+\\.[^\\s@]+$"));
    const QString email = normalizedEmail(requiredText(body, key));
    // Control and format characters (bidirectional overrides, zero-width marks) would make
    // an address read as another one in mails, pages and logs.
    const QList<uint> codePoints = email.toUcs4();
    const bool hidden = std::any_of(codePoints.cbegin(), codePoints.cend(), [](uint c) {
        return QChar::category(c) == QChar::Other_Control || QChar::category(c) == QChar::Other_Format;
    });
    if (hidden || !shape.match(email).hasMatch())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Please enter a valid email address."));
    return email;
}
