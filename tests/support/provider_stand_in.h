#pragma once

#include <QByteArray>
#include <QHttpServer>
#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <memory>

class QHttpServerResponder;

// A model provider on 127.0.0.1 for tests: records every request (method, path with its
// query, headers, body) and answers as scripted, including chunked bodies sent slowly,
// streamed answers, streams cut before their end and silence.
class ProviderStandIn {
public:
    struct Request {
        QByteArray method;
        QString target; // path and query
        QMap<QByteArray, QByteArray> headers; // names in lower case
        QByteArray body;
    };
    struct Answer {
        int status = 200;
        QByteArray body = {};
        QByteArray contentType = "application/json";
        QList<std::pair<QByteArray, QByteArray>> headers = {};
        // Sent as chunks of a chunked body, this far apart; `body` is ignored then.
        QList<QByteArray> chunks = {};
        int chunkDelayMs = 0;
        // The connection closes after the chunks, without the body's end.
        bool cut = false;
        // Never answered (a provider that hangs).
        bool silent = false;
    };

    ProviderStandIn();
    ~ProviderStandIn();

    quint16 port() const { return _port; }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

    std::function<Answer(const Request &)> handler = [](const Request &) { return Answer{}; };
    QList<Request> requests;
    // Connections the client closed while their answer was held back (silent).
    int silentClosed = 0;

    // Answers in each provider's own form.
    static Answer openAiReply(const QString &text);
    static Answer geminiReply(const QString &text);
    static Answer ollamaReply(const QString &text);
    // The same text, streamed in `pieces` events.
    static Answer openAiStream(const QStringList &pieces, bool finished = true, int delayMs = 0);
    static Answer geminiStream(const QStringList &pieces, bool finished = true, int delayMs = 0);
    static Answer ollamaStream(const QStringList &pieces, bool finished = true, int delayMs = 0);

private:
    void answer(const Request &request, QHttpServerResponder &&responder);

    QHttpServer _server;
    quint16 _port = 0;
    QList<std::shared_ptr<QHttpServerResponder>> _held;
};
