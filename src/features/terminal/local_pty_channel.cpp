/*
 * Keeps one running shell per id and offers it in two ways: through invoke(), which checks the
 * loosely typed arguments first, and through the session objects. The id map holds shells still in
 * use, while Qt's child list also holds those on their way out, and endAll() relies on that
 * difference.
 */
#include "features/terminal/local_pty_channel.h"

#include "core/errors.h"
#include "core/failure_kind.h"

#include <QFuture>
#include <QPromise>
#include <memory>
#include <qcoro/qcorofuture.h>

namespace {

QString requireId(const QVariantMap &arguments)
{
    const QString id = arguments.value(QStringLiteral("id")).toString();
    if (id.isEmpty())
        throw StateError(FailureKind::Unexpected, QStringLiteral("A local shell needs an id."));
    return id;
}

int requireSize(const QVariantMap &arguments, const QString &key)
{
    bool ok = false;
    const int value = arguments.value(key).toInt(&ok);
    // The kernel takes the window size in unsigned short fields, so 65535 is the most that fits. A
    // missing or non-numeric value leaves ok false.
    if (!ok || value < 1 || value > 65535)
        throw StateError(FailureKind::Unexpected, QStringLiteral("Invalid ") + key + QLatin1Char('.'));
    return value;
}

} // namespace

LocalPtyChannel::LocalPtyChannel(QObject *parent) : QObject(parent) {}

// The sessions are children: each hangs its shell up as it goes.
LocalPtyChannel::~LocalPtyChannel() = default;

QVariant LocalPtyChannel::invoke(const QString &method, const QVariantMap &arguments)
{
    const QString id = requireId(arguments);
    if (method == QLatin1String("start"))
        start(id, requireSize(arguments, QStringLiteral("cols")), requireSize(arguments, QStringLiteral("rows")));
    else if (method == QLatin1String("write"))
        require(id).write(arguments.value(QStringLiteral("data")).toByteArray());
    else if (method == QLatin1String("resize"))
        require(id).resize(requireSize(arguments, QStringLiteral("cols")), requireSize(arguments, QStringLiteral("rows")));
    else if (method == QLatin1String("stop"))
        stop(id);
    else
        throw StateError(FailureKind::Unexpected, QStringLiteral("Unknown local terminal method: ") + method);
    return {};
}

LocalPtySession &LocalPtyChannel::start(const QString &id, int cols, int rows)
{
    if (LocalPtySession *running = _sessions.value(id))
        return *running; // a running shell is never started twice
    // If the shell cannot be started, the constructor throws before the map is touched, and the id
    // stays free.
    auto *session = new LocalPtySession(cols, rows, this);
    _sessions.insert(id, session);
    connect(session, &TerminalTransport::output, this, [this, id](const QByteArray &bytes) {
        emit event({{QStringLiteral("id"), id}, {QStringLiteral("data"), bytes}});
    });
    connect(session, &TerminalTransport::finished, this, [this, id, session] {
        // After a stop and a new start the id belongs to another session, which the old shell's
        // end must not remove.
        if (_sessions.value(id) == session)
            _sessions.remove(id);
        // Deferred, because this slot runs inside the session's own signal.
        session->deleteLater();
    });
    return *session;
}

void LocalPtyChannel::stop(const QString &id)
{
    // Taking the entry out first lets start() use the id again while the old shell is still
    // ending. An unknown id is ignored here, whereas write and resize throw for it.
    if (LocalPtySession *session = _sessions.take(id))
        session->end();
}

QCoro::Task<> LocalPtyChannel::endAll()
{
    _sessions.clear();
    // Stopped shells are children too until they are reaped. Each emits finished once,
    // right before it is deleted: counted on the spot, not awaited one by one.
    auto left = std::make_shared<int>(0);
    auto allReaped = std::make_shared<QPromise<void>>();
    allReaped->start();
    for (LocalPtySession *shell : findChildren<LocalPtySession *>(Qt::FindDirectChildrenOnly)) {
        // A reaped shell stays a child until its deferred deletion. Its finished signal will not
        // come again, so counting it would leave the wait below without an end.
        if (shell->isReaped())
            continue;
        ++*left;
        connect(shell, &TerminalTransport::finished, this, [left, allReaped] {
            if (--*left == 0)
                allReaped->finish();
        });
        shell->end(); // nothing for a shell already hung up: it is on its way
    }
    // With no shell to wait for, no slot would ever complete the promise.
    if (*left == 0)
        allReaped->finish();
    co_await allReaped->future();
}

LocalPtySession &LocalPtyChannel::require(const QString &id) const
{
    LocalPtySession *session = _sessions.value(id);
    if (!session)
        throw StateError(FailureKind::TerminalNotConnected, QStringLiteral("No local shell is running for this tab."));
    return *session;
}
