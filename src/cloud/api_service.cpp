#include "cloud/api_service.h"

#include "cloud/api_exception.h"
#include "cloud/owned_reply.h"
#include "core/failure_kind.h"
#include "core/task_scope.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <qcoro/qcoronetworkreply.h>

namespace {

Q_LOGGING_CATEGORY(lcApi, "tarvex.api")

// Raised where an unusable reply is found, so the log keeps what the user's text leaves out.
[[noreturn]] void invalidReply(const QString &path, const QString &detail,
                               FailureKind kind = FailureKind::CloudInvalidResponse,
                               const QString &message = QStringLiteral("Server returned an invalid response"))
{
    qCWarning(lcApi).noquote() << "unusable reply to" << QUrl(path).path() << "-" << detail;
    throw InvalidResponseError(detail, kind, message);
}

// An empty body is an empty object; a body that is not JSON (or a bare scalar, which
// no caller can use) gives no value.
std::optional<QJsonValue> decodeJson(const QByteArray &body)
{
    if (body.isEmpty())
        return QJsonValue(QJsonObject{});
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    if (document.isArray())
        return QJsonValue(document.array());
    if (document.isObject())
        return QJsonValue(document.object());
    return std::nullopt;
}

QJsonObject responseMap(const std::optional<QJsonValue> &decoded)
{
    if (decoded && decoded->isObject())
        return decoded->toObject();
    return {{QStringLiteral("error"), QStringLiteral("Server returned a non-JSON response")}};
}

// "code", "message" and "error" are text or absent; another JSON type is a type failure.
std::optional<QString> textField(const QString &path, const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        invalidReply(path, QStringLiteral("field '%1' is not a text").arg(key));
    return value.toString();
}

// The errors Qt raises for an HTTP error status (4xx, 5xx) that did arrive whole.
bool isStatusError(QNetworkReply::NetworkError error, int status)
{
    const bool contentError = error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError;
    const bool serverError = error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError;
    return status >= 400 && (contentError || serverError || error == QNetworkReply::ProtocolInvalidOperationError);
}

bool isRevocationExempt(const QString &path)
{
    return path == QLatin1String("/auth/google") || path == QLatin1String("/auth/login")
        || path == QLatin1String("/auth/register");
}

} // namespace

ApiService::ApiService(QString baseUrl, QObject *parent, int timeoutMs)
    : QObject(parent), _baseUrl(std::move(baseUrl)), _timeoutMs(timeoutMs),
      _network(new QNetworkAccessManager(this))
{
}

ApiService::~ApiService() = default;

QNetworkRequest ApiService::request(const QString &path) const
{
    QNetworkRequest request(QUrl(_baseUrl + path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    if (_token)
        request.setRawHeader("Authorization", "Bearer " + _token->toUtf8());
    // A redirect elsewhere would carry the bearer token to another host: only the same
    // origin is followed, anything else fails.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // Qt inflates a compressed body as it is read, so the cap below bounds what a small
    // compressed reply may grow to; Qt's own ratio guard would fail it as undecodable
    // instead of too large.
    request.setDecompressedSafetyCheckThreshold(-1);
    return request;
}

QCoro::Task<ApiService::Reply> ApiService::send(QByteArray verb, QString path, std::optional<QByteArray> body)
{
    const QNetworkRequest req = request(path);
    const OwnedReply owned{body ? _network->sendCustomRequest(req, verb, *body) : _network->sendCustomRequest(req, verb)};
    QNetworkReply *reply = owned.reply;
    // One deadline for the whole exchange, however slowly the bytes arrive.
    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(_timeoutMs);
    // A reply that announces or brings more than the cap is cut off at once. Qt holds no
    // more than a small buffer for us and the body is taken as it arrives, so a reply that
    // never says its length stops being read at the cap.
    reply->setReadBufferSize(kReadChunkBytes);
    QByteArray received;
    bool tooLarge = false;
    const auto cutOff = [reply, &tooLarge] {
        tooLarge = true;
        reply->abort();
    };
    const auto take = [reply, cutOff, &received, &tooLarge] {
        if (tooLarge)
            return;
        received += reply->read(kMaxReplyBytes + 1 - received.size());
        if (received.size() > kMaxReplyBytes)
            cutOff();
    };
    QObject watch;
    connect(reply, &QNetworkReply::metaDataChanged, &watch, [reply, cutOff, &tooLarge] {
        if (!tooLarge && reply->header(QNetworkRequest::ContentLengthHeader).toLongLong() > kMaxReplyBytes)
            cutOff();
    });
    connect(reply, &QNetworkReply::readyRead, &watch, take);
    // A read whose task's owner went ends at the server too. A write runs to its end, so
    // whoever keeps its outcome (a list, a rollback) gets it.
    std::optional<TaskScope::Stop> inFlight;
    if (verb == "GET") {
        inFlight.emplace(TaskScope::current(), [held = owned.reply] {
            if (held)
                held->abort();
        });
    }
    co_await reply;
    deadline.stop();
    take();
    if (tooLarge)
        invalidReply(path, QStringLiteral("more than %1 bytes").arg(kMaxReplyBytes), FailureKind::CloudReplyTooLarge,
                     QStringLiteral("Server reply is too large"));
    if (timedOut || reply->error() == QNetworkReply::TimeoutError)
        throw TimeoutError(FailureKind::CloudDidNotAnswer, QStringLiteral("The server did not answer in time."));
    if (reply->error() == QNetworkReply::InsecureRedirectError || reply->error() == QNetworkReply::TooManyRedirectsError)
        throw NetworkError(FailureKind::CloudUnreachable,
                           QStringLiteral("The server redirected the request to another address."));
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Qt names an error status as an error of its own; any other error (a dropped connection,
    // a body that failed to decompress) means the body did not arrive whole, status or not.
    if (!status.isValid() || (reply->error() != QNetworkReply::NoError && !isStatusError(reply->error(), status.toInt())))
        throw NetworkError(FailureKind::CloudUnreachable, reply->errorString());
    co_return Reply{status.toInt(), received};
}

QJsonObject ApiService::handleResponse(const QString &path, const Reply &reply, bool signalRevocation)
{
    const std::optional<QJsonValue> decoded = decodeJson(reply.body);
    const QJsonObject object = responseMap(decoded);
    const auto code = textField(path, object, QStringLiteral("code"));
    // "message" and "error" are read only where they are used, so a successful reply
    // may carry them in any form.
    const auto words = [&path, &object]() -> std::optional<QString> {
        if (auto message = textField(path, object, QStringLiteral("message")))
            return message;
        return textField(path, object, QStringLiteral("error"));
    };
    if (signalRevocation && reply.status == 403 && code == QLatin1String("DEVICE_REVOKED"))
        emit deviceRevoked(words().value_or(QStringLiteral("This device has been revoked.")));
    // A success no caller can read is a failure of its own, never a result.
    if (reply.status < 400 && !(decoded && decoded->isObject()))
        invalidReply(path, QStringLiteral("a %1 reply that is not a JSON object").arg(reply.status));
    if (reply.status < 400)
        return object;
    // The cloud's own words are shown as they came; a refusal without them gets our sentence.
    const std::optional<QString> said = words();
    if (decoded && decoded->isObject() && said)
        throw ApiException(reply.status, *said);
    throw ApiException(reply.status, FailureKind::CloudRequestFailed, said.value_or(QStringLiteral("Request failed")),
                       {QString::number(reply.status)});
}

QCoro::Task<QJsonObject> ApiService::get(QString path)
{
    const Reply reply = co_await send("GET", path, std::nullopt);
    co_return handleResponse(path, reply, true);
}

QCoro::Task<QJsonArray> ApiService::getList(QString path)
{
    const ListReply reply = co_await getListReply(std::move(path));
    co_return reply.decode();
}

QCoro::Task<ApiService::ListReply> ApiService::getListReply(QString path)
{
    const Reply reply = co_await send("GET", path, std::nullopt);
    if (reply.status >= 400)
        handleResponse(path, reply, true);
    co_return ListReply{reply.status, reply.body};
}

QJsonArray ApiService::ListReply::decode() const
{
    const auto decoded = body.isEmpty() ? std::nullopt : decodeJson(body);
    if (!decoded || !decoded->isArray())
        throw ApiException(status, FailureKind::CloudInvalidResponse, QStringLiteral("Server returned a non-list response"));
    return decoded->toArray();
}

QCoro::Task<QJsonObject> ApiService::post(QString path, std::optional<QJsonObject> body)
{
    std::optional<QByteArray> payload;
    if (body)
        payload = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    const Reply reply = co_await send("POST", path, payload);
    co_return handleResponse(path, reply, !isRevocationExempt(path));
}

QCoro::Task<QJsonObject> ApiService::put(QString path, QJsonObject body)
{
    const Reply reply = co_await send("PUT", path, QJsonDocument(body).toJson(QJsonDocument::Compact));
    co_return handleResponse(path, reply, true);
}

QCoro::Task<QJsonObject> ApiService::del(QString path)
{
    const Reply reply = co_await send("DELETE", path, std::nullopt);
    co_return handleResponse(path, reply, true);
}

QCoro::Task<QString> ApiService::websocketToken()
{
    const QJsonObject reply = co_await post(QStringLiteral("/auth/websocket-token"), QJsonObject{});
    const QString token = reply.value(QStringLiteral("token")).toString();
    if (token.isEmpty())
        throw ApiException(500, FailureKind::CloudInvalidResponse, QStringLiteral("Server did not return a WebSocket token"));
    co_return token;
}
