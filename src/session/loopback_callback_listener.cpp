/*
 * Receives the browser's redirect on a loopback port and turns it into a single outcome. Bytes
 * gather per socket in read(), which answers bad requests and keeps listening; the first callback
 * with the expected state is stored and finishes the listener. wait() translates that finish, a
 * close, a deletion or a timeout for the awaiting flow. BrowserSignInService tracks the current
 * listener, which must be listening before its redirect URI is used.
 */
#include "session/loopback_callback_listener.h"

#include "core/failure_kind.h"
#include "core/async.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

namespace {

// Limit per connection: 16384 buffered bytes still pass, one more gets a 400.
constexpr qsizetype kMaxRequestBytes = 16 * 1024;
const QString kReturnText = QStringLiteral("Return to Tarvex to finish sign-in.");
const QString kRetryText = QStringLiteral("Please close this tab and try again in Tarvex.");

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    default:
        return "Not Found";
    }
}

} // namespace

LoopbackCallbackListener::LoopbackCallbackListener(QString expectedState, Page page, QObject *parent)
    : QObject(parent), _state(std::move(expectedState)), _page(std::move(page)), _server(new QTcpServer(this))
{
    connect(_server, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several queued connections, so the queue is drained.
        while (QTcpSocket *socket = _server->nextPendingConnection()) {
            _pending.append(socket);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackCallbackListener::~LoopbackCallbackListener() = default;

bool LoopbackCallbackListener::listen()
{
    // Port 0 lets the system pick a free port, which redirectUri() then reports; before this call
    // there is none.
    return _server->listen(QHostAddress::LocalHost, 0);
}

QString LoopbackCallbackListener::redirectUri() const
{
    return QStringLiteral("http://127.0.0.1:%1/callback").arg(_server->serverPort());
}

void LoopbackCallbackListener::read(QTcpSocket *socket)
{
    // Bytes may still arrive after an answer; without this check the socket could be answered
    // twice.
    if (_finished || socket->property("answered").toBool())
        return;
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    if (buffer.size() > kMaxRequestBytes) {
        answer(socket, 400, "text/plain", "Bad request");
        return;
    }
    socket->setProperty("buffer", buffer);
    // A request can come in pieces, so parsing waits for the blank line that ends the headers.
    if (!buffer.contains("\r\n\r\n"))
        return;
    // "GET /callback?state=a&code=b HTTP/1.1" gives the target as item 1. value() yields an empty
    // item for a short line, which then ends in the 404 below.
    const QList<QByteArray> requestLine = buffer.left(buffer.indexOf("\r\n")).split(' ');
    const QUrl target(QString::fromUtf8(requestLine.value(1)));
    if (requestLine.value(0) != "GET" || target.path() != QLatin1String("/callback")) {
        answer(socket, 404, "text/plain", "Not found");
        return;
    }
    const QUrlQuery query(target);
    // A wrong state does not finish the listener, so the real callback can still arrive. An empty
    // expected state matches nothing, as a missing parameter also reads as empty.
    if (query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != _state || _state.isEmpty()) {
        answer(socket, 400, "text/html; charset=utf-8", browserPage(_page.title, _page.failureHeading, kRetryText));
        return;
    }
    const bool denied = !query.queryItemValue(QStringLiteral("error"), QUrl::FullyDecoded).isEmpty();
    answer(socket, 200, "text/html; charset=utf-8",
           denied ? browserPage(_page.title, _page.failureHeading, kRetryText)
                  : browserPage(_page.title, _page.successHeading, kReturnText));
    // Must be set before finish(), whose signal makes wait() look at accepted() to choose the
    // outcome.
    _accepted = query;
    finish();
}

void LoopbackCallbackListener::answer(QTcpSocket *socket, int status, const QByteArray &contentType,
                                      const QByteArray &body)
{
    socket->setProperty("answered", true);
    // An answered socket leaves the list so that close() does not abort it while its page is being
    // sent; disconnectFromHost() lets written data go out first.
    _pending.removeAll(socket);
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\nContent-Type: "
                  + contentType + "\r\nContent-Length: " + QByteArray::number(body.size())
                  + "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body);
    socket->disconnectFromHost();
}

void LoopbackCallbackListener::close()
{
    _server->close();
    for (const QPointer<QTcpSocket> &socket : std::as_const(_pending)) {
        if (socket)
            socket->abort();
    }
    _pending.clear();
    // Wakes a waiting flow with Closed if no callback was accepted; after an earlier finish it
    // does nothing.
    finish();
}

void LoopbackCallbackListener::finish()
{
    if (_finished)
        return;
    // Set before the signal, so a handler that calls close() does not emit it again.
    _finished = true;
    _server->close();
    emit finished();
}

QByteArray LoopbackCallbackListener::browserPage(const QString &title, const QString &heading, const QString &text)
{
    // The three-argument arg() fills all places in one pass, so a "%2" inside the title would stay
    // as text.
    const QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>%1</title>"
        "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#0f1117;color:#e6e8ee;font-family:system-ui,sans-serif}"
        ".card{background:#1a1d27;border:1px solid #2a2e3b;border-radius:12px;padding:32px 40px;text-align:center;"
        "max-width:420px}h1{font-size:20px;margin:0 0 12px}p{margin:0;color:#a3a8b8}</style>"
        "<script>setTimeout(function(){window.close();},1200);</script></head>"
        "<body><div class=\"card\"><h1>%2</h1><p>%3</p></div></body></html>")
                             .arg(title.toHtmlEscaped(), heading.toHtmlEscaped(), text.toHtmlEscaped());
    return html.toUtf8();
}

QCoro::Task<LoopbackCallbackListener::Outcome> LoopbackCallbackListener::wait(int timeoutMs)
{
    QPointer<LoopbackCallbackListener> self(this);
    FirstOutcome<Outcome>::Arm arm = [self](QObject *context, FirstOutcome<Outcome>::Settle settle) {
        // A callback or cancel may precede the wait. The signal is not emitted twice, so the
        // outcome is settled at once from the stored state.
        if (!self || self->isFinished()) {
            settle(self && self->accepted() ? Outcome::Accepted : Outcome::Closed);
            return;
        }
        QObject::connect(self, &LoopbackCallbackListener::finished, context,
                         [self, settle] { settle(self && self->accepted() ? Outcome::Accepted : Outcome::Closed); });
        QObject::connect(self, &QObject::destroyed, context, [settle] { settle(Outcome::Closed); });
    };
    // A timeout only ends the wait; the listener stays open until endListener().
    FirstOutcome<Outcome> outcome(arm, timeoutMs, Outcome::TimedOut);
    co_return co_await outcome;
}

QString LoopbackCallbackListener::randomUrlSafe(int bytes)
{
    // The length is in bytes, not characters: 32 bytes give 43 characters and 64 give 86.
    QByteArray random(bytes, Qt::Uninitialized);
    for (char &byte : random)
        byte = static_cast<char>(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

BrowserSignInService::~BrowserSignInService()
{
    cancel();
}

void BrowserSignInService::cancel()
{
    LoopbackCallbackListener *listener = _listener;
    // Cleared before close(), because the finished signal can resume the waiting flow, which comes
    // back through endListener().
    _listener = nullptr;
    if (listener)
        listener->close();
}

QPointer<LoopbackCallbackListener> BrowserSignInService::startListener(const QString &state,
                                                                       const LoopbackCallbackListener::Page &page)
{
    cancel();
    auto *listener = new LoopbackCallbackListener(state, page, this);
    if (!listener->listen()) {
        // _listener is still null here after cancel(), so a failed start leaves no dangling
        // pointer.
        delete listener;
        throw SignInFlowError(FailureKind::SignInCallbackNotListening, QStringLiteral("Could not listen for the sign-in callback."));
    }
    _listener = listener;
    return listener;
}

void BrowserSignInService::endListener(const QPointer<LoopbackCallbackListener> &listener)
{
    if (!listener)
        return;
    // A flow that ends late must not drop the listener of a newer one, so only its own is cleared.
    if (_listener == listener)
        _listener = nullptr;
    listener->close();
    // Deletion is deferred because this can run inside the listener's own signal.
    listener->deleteLater();
}
