#pragma once

#include "core/errors.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrlQuery>
#include <optional>
#include <qcoro/qcorotask.h>

class QTcpServer;
class QTcpSocket;

// A failure of a browser sign-in flow; its message reads "Exception: " and the text, the
// user reads its kind's sentence.
class SignInFlowError : public AppError {
public:
    SignInFlowError(FailureKind kind, const QString &message, QStringList args = {}, QString detail = {})
        : AppError(kind, QStringLiteral("Exception: ") + message, std::move(args), std::move(detail)) {}
};

// The browser's way back to the app during a sign-in: an HTTP listener on 127.0.0.1
// that accepts only "/callback" carrying this flow's random state. Other paths get
// 404, a callback with another state gets the failure page (400) and the wait goes on.
class LoopbackCallbackListener : public QObject {
    Q_OBJECT
public:
    struct Page {
        QString title;
        QString successHeading;
        QString failureHeading;
    };

    LoopbackCallbackListener(QString expectedState, Page page, QObject *parent = nullptr);
    ~LoopbackCallbackListener() override;

    // Binds 127.0.0.1 on a port the system picks; false when that fails.
    bool listen();
    QString redirectUri() const;

    bool isFinished() const { return _finished; }
    // The query of the accepted callback; none when the listener was closed first.
    const std::optional<QUrlQuery> &accepted() const { return _accepted; }

    // Stops listening and drops connections not yet answered; finishes the wait.
    void close();

    enum class Outcome { Accepted, Closed, TimedOut };
    // Waits for the accepted callback, the close of the listener, or the time limit.
    QCoro::Task<Outcome> wait(int timeoutMs);

    static QByteArray browserPage(const QString &title, const QString &heading, const QString &text);
    // Random bytes from the system's secure source, as base64url without padding.
    static QString randomUrlSafe(int bytes);

signals:
    void finished();

private:
    void read(QTcpSocket *socket);
    void answer(QTcpSocket *socket, int status, const QByteArray &contentType, const QByteArray &body);
    void finish();

    QString _state;
    Page _page;
    QTcpServer *_server;
    QList<QPointer<QTcpSocket>> _pending;
    std::optional<QUrlQuery> _accepted;
    bool _finished = false;
};

// Runs at most one browser sign-in per object: starting a flow or cancelling closes
// the listener of the running one, whose wait then ends as cancelled.
class BrowserSignInService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~BrowserSignInService() override;

    void cancel();

protected:
    // Cancels the running flow, then binds a listener for the new one.
    QPointer<LoopbackCallbackListener> startListener(const QString &state, const LoopbackCallbackListener::Page &page);
    // Forgets the listener if it is still this flow's, and closes it.
    void endListener(const QPointer<LoopbackCallbackListener> &listener);

private:
    QPointer<LoopbackCallbackListener> _listener;
};
