/*
 * Sends one provider request as a coroutine and turns its outcome into a Reply or an
 * AiProviderError. The reply's handlers, the timer and the stop hook share one ProviderExchange:
 * they gather the body, feed a decoder when the answer is streamed, and note why they aborted.
 * Once the reply has finished, send reads those notes before the transport's own error, since an
 * abort alone does not tell a timeout from an oversized answer. providerKeySafeFor is a separate
 * test of an address, which send does not make itself.
 */
#include "features/assistant/provider_http_client.h"

#include "cloud/owned_reply.h"
#include "core/task_scope.h"
#include "features/assistant/ai_provider_error.h"
#include "features/assistant/provider_stream_decoder.h"

#include <QBuffer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <memory>
#include <qcoro/qcorosignal.h>

Q_LOGGING_CATEGORY(assistantHttp, "tarvex.assistant.http")

namespace {

// The handlers hold this through a shared_ptr as send does, so its life is not tied to the
// coroutine's frame.
struct ProviderExchange {
    QByteArray body;
    std::optional<ProviderStreamDecoder> decoder;
    bool tooLarge = false;
    bool timedOut = false;
    bool stopped = false;
};

} // namespace

bool providerKeySafeFor(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https"))
        return true;
    const QString host = url.host();
    if (host == QLatin1String("localhost"))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QCoro::Task<ProviderHttpClient::Reply> ProviderHttpClient::send(Request request, Progress progress)
{
    QNetworkRequest networkRequest(request.url);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    networkRequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    for (const auto &[name, value] : std::as_const(request.headers))
        networkRequest.setRawHeader(name, value);
    auto *buffer = new QBuffer;
    buffer->setData(request.body);
    buffer->open(QIODevice::ReadOnly);
    QNetworkReply *reply = _network.sendCustomRequest(networkRequest, request.verb, buffer);
    // The upload reads from the buffer while the request runs, so it has to live as long as the
    // reply, which now owns it.
    buffer->setParent(reply);
    const QString label = ai_provider::label(request.provider);
    auto exchange = std::make_shared<ProviderExchange>();

    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, exchange] {
        // Noted before the abort, because abort can emit finished at once and the note must be
        // there when send resumes.
        exchange->timedOut = true;
        reply->abort();
    });
    // Started once and not renewed by arriving data, so a stream that is still growing is also
    // ended after timeoutMs.
    timer.start(request.timeoutMs);
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, exchange, provider = request.provider, progress] {
        const QByteArray chunk = reply->readAll();
        // Tested before appending, so the body stays within the cap: 4194000 bytes held and a
        // chunk of 400 make 4194400, above 4194304, and the reply is aborted.
        if (exchange->body.size() + chunk.size() > kMaxReplyBytes) {
            exchange->tooLarge = true;
            reply->abort();
            return;
        }
        exchange->body += chunk;
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // An error status gets no decoder; its body is kept as it is for the caller. The chunk
        // that brings the decoder into being is fed to it just below, so nothing is lost.
        if (!exchange->decoder && status < 400)
            if (const auto form = ProviderStreamDecoder::formOf(reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()))
                exchange->decoder.emplace(provider, *form);
        // feed stands before the test of progress, so decoding goes on even when nobody asked for
        // progress.
        if (exchange->decoder && exchange->decoder->feed(chunk) && progress)
            progress(exchange->decoder->text());
    });
    const OwnedReply owned{reply};
    // The answer is its asker's alone: the request ends at the provider once the task's
    // owner goes (the panel closed), whatever its verb.
    const TaskScope::Stop inFlight(TaskScope::current(), [held = owned.reply, exchange] {
        exchange->stopped = true;
        if (held)
            held->abort();
    });
    // A reply that has already finished will not emit finished again, and waiting for it would not
    // end.
    if (!reply->isFinished())
        co_await qCoro(reply, &QNetworkReply::finished);
    timer.stop();

    if (exchange->tooLarge)
        throw AiProviderError(AiProviderError::Kind::TooLarge, label);
    if (exchange->timedOut)
        throw AiProviderError(AiProviderError::Kind::TimedOut, label);
    // QNetworkReply numbers transport and proxy errors below ContentAccessDenied and errors made
    // from an HTTP status from there on. A complete 404 therefore reaches the caller as a Reply
    // with status 404, while a connection lost midway throws AnswerCut.
    const QNetworkReply::NetworkError error = reply->error();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Comes before the status check, since a refused redirect may carry a 3xx status that would
    // otherwise pass for an answer.
    if (error == QNetworkReply::InsecureRedirectError || error == QNetworkReply::TooManyRedirectsError)
        throw AiProviderError(AiProviderError::Kind::Redirected, label);
    // Without a status no HTTP answer arrived. A stop by the owner is not logged as a failure, and
    // the error text is cut at the first question mark to leave out a query.
    if (!statusAttribute.isValid()) {
        if (!exchange->stopped)
            qCWarning(assistantHttp).noquote() << label << "request to"
                                               << request.url.toString(QUrl::RemoveQuery | QUrl::RemoveUserInfo)
                                               << "failed:" << reply->errorString().section(QLatin1Char('?'), 0, 0);
        throw AiProviderError(AiProviderError::Kind::Unreachable, label);
    }
    Reply result;
    result.status = statusAttribute.toInt();
    result.body = exchange->body;
    if (exchange->decoder && result.status < 400) {
        // Has to come before complete is asked: the end marker may sit in a last line without a
        // line break.
        exchange->decoder->finish();
        // Cut before its end (or the connection failed in the middle): not a shorter answer.
        if (!exchange->decoder->complete() || exchange->decoder->malformed()
            || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied))
            throw AiProviderError(AiProviderError::Kind::AnswerCut, label);
        result.streamedText = exchange->decoder->text();
    } else if (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied) {
        // A plain body that broke off in the middle.
        throw AiProviderError(AiProviderError::Kind::AnswerCut, label);
    }
    co_return result;
}
