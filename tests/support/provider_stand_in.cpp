/*
 * Serves scripted answers to a client under test by writing the HTTP bytes straight to the
 * connection's socket. Each request is recorded, then handed to the test's handler, whose Answer
 * decides between silence, a body of known length and a timed series of chunks. The static
 * builders produce such Answers in three JSON dialects, whole or streamed, for a handler to
 * return.
 */
#include "provider_stand_in.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QStringList>
#include <QTcpSocket>
#include <QTimer>

namespace {

// Compact JSON holds no raw line breaks, since those inside strings are escaped; the streams below
// rely on this to keep one object on one line.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

QByteArray reasonOf(int status)
{
    switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    // Other codes still get a well-formed status line, such as "HTTP/1.1 429 Status".
    default: return "Status";
    }
}

} // namespace

ProviderStandIn::ProviderStandIn()
{
    // No routes are registered, so requests for whatever path end up in this handler.
    _server.setMissingHandler([this](const QHttpServerRequest &request, QHttpServerResponder &&responder) {
        Request recorded;
        recorded.method = request.method() == QHttpServerRequest::Method::Post  ? "POST"
                          : request.method() == QHttpServerRequest::Method::Get ? "GET"
                                                                                : "OTHER";
        recorded.target = request.url().path();
        if (request.url().hasQuery())
            recorded.target += QLatin1Char('?') + request.url().query(QUrl::FullyEncoded);
        // Lower-case names let tests look headers up without minding the client's spelling. When a
        // name repeats, the last value replaces the earlier ones.
        for (const auto &[name, value] : request.headers())
            recorded.headers.insert(name.toLower(), value);
        recorded.body = request.body();
        // Recorded before answering, so the handler finds the current request last in the list.
        requests << recorded;
        answer(recorded, std::move(responder));
    });
    _port = _server.listen(QHostAddress::LocalHost, 0);
}

ProviderStandIn::~ProviderStandIn() = default;

void ProviderStandIn::answer(const Request &request, QHttpServerResponder &&responder)
{
    const Answer scripted = handler(request);
    // The responder can be moved but not copied, while the std::function below needs copyable
    // captures; hence the shared pointer. _held keeps it alive after this method returns, also for
    // silent answers.
    auto held = std::make_shared<QHttpServerResponder>(std::move(responder));
    _held << held;
    QPointer<QTcpSocket> socket = held->socket();
    if (scripted.silent) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this] { ++silentClosed; });
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(scripted.status) + ' ' + reasonOf(scripted.status) + "\r\n";
    head += "Content-Type: " + scripted.contentType + "\r\n";
    for (const auto &[name, value] : scripted.headers)
        head += name + ": " + value + "\r\n";
    // Without chunks the body goes out in one piece with its length, and neither cut nor
    // chunkDelayMs plays a part.
    if (scripted.chunks.isEmpty()) {
        head += "Content-Length: " + QByteArray::number(scripted.body.size()) + "\r\nConnection: close\r\n\r\n";
        socket->write(head + scripted.body);
        socket->flush();
        return;
    }
    head += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    socket->write(head);
    auto remaining = std::make_shared<QList<QByteArray>>(scripted.chunks);
    // The step holds a pointer to itself, so it outlives this call while timers are pending.
    auto next = std::make_shared<std::function<void()>>();
    *next = [socket, remaining, next, scripted, held] {
        if (!socket)
            return;
        // The zero-length chunk marks a complete body. A cut stream aborts without it, so the
        // client sees the transfer break off.
        if (remaining->isEmpty()) {
            if (scripted.cut)
                socket->abort();
            else
                socket->write("0\r\n\r\n");
            *next = nullptr; // breaks the cycle
            return;
        }
        // Chunk sizes are written in hexadecimal: 26 bytes are announced as "1a".
        const QByteArray chunk = remaining->takeFirst();
        socket->write(QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n");
        socket->flush();
        // The delay also follows the last chunk: three chunks 50 ms apart leave at about 0, 50 and
        // 100 ms, and the end comes at 150. The socket as context drops the timer if the
        // connection goes first.
        QTimer::singleShot(scripted.chunkDelayMs, socket, [next] {
            if (*next)
                (*next)();
        });
    };
    (*next)();
}

ProviderStandIn::Answer ProviderStandIn::openAiReply(const QString &text)
{
    const QJsonObject message{{QStringLiteral("role"), QStringLiteral("assistant")}, {QStringLiteral("content"), text}};
    return {200, compact({{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("message"), message}}}}})};
}

ProviderStandIn::Answer ProviderStandIn::geminiReply(const QString &text)
{
    const QJsonObject content{{QStringLiteral("parts"), QJsonArray{QJsonObject{{QStringLiteral("text"), text}}}}};
    return {200, compact({{QStringLiteral("candidates"), QJsonArray{QJsonObject{{QStringLiteral("content"), content}}}}})};
}

ProviderStandIn::Answer ProviderStandIn::ollamaReply(const QString &text)
{
    return {200, compact({{QStringLiteral("model"), QStringLiteral("llama3.2")}, {QStringLiteral("response"), text},
                          {QStringLiteral("done"), true}})};
}

ProviderStandIn::Answer ProviderStandIn::openAiStream(const QStringList &pieces, bool finished, int delayMs)
{
    Answer answer;
    answer.contentType = "text/event-stream";
    for (const QString &piece : pieces) {
        const QJsonObject delta{{QStringLiteral("content"), piece}};
        answer.chunks << "data: " + compact({{QStringLiteral("choices"), QJsonArray{QJsonObject{{QStringLiteral("delta"), delta}}}}})
                             + "\n\n";
    }
    if (finished)
        answer.chunks << "data: [DONE]\n\n";
    // Two pieces give three chunks when finished, the last being the end mark; unfinished, they
    // give two chunks and an aborted connection.
    answer.cut = !finished;
    answer.chunkDelayMs = delayMs;
    return answer;
}

// Each event wraps a whole geminiReply() body, and events are separated by CRLF pairs, unlike the
// bare line feeds of openAiStream().
ProviderStandIn::Answer ProviderStandIn::geminiStream(const QStringList &pieces, bool finished, int delayMs)
{
    Answer answer;
    answer.contentType = "text/event-stream";
    for (const QString &piece : pieces)
        answer.chunks << "data: " + geminiReply(piece).body + "\r\n\r\n";
    if (finished)
        answer.chunks << "data: [DONE]\r\n\r\n";
    answer.cut = !finished;
    answer.chunkDelayMs = delayMs;
    return answer;
}

ProviderStandIn::Answer ProviderStandIn::ollamaStream(const QStringList &pieces, bool finished, int delayMs)
{
    Answer answer;
    answer.contentType = "application/x-ndjson";
    for (const QString &piece : pieces)
        answer.chunks << compact({{QStringLiteral("response"), piece}, {QStringLiteral("done"), false}}) + "\n";
    // The closing line carries no text, so joining the responses still yields exactly the pieces.
    if (finished)
        answer.chunks << compact({{QStringLiteral("response"), QString()}, {QStringLiteral("done"), true}}) + "\n";
    answer.cut = !finished;
    answer.chunkDelayMs = delayMs;
    return answer;
}
