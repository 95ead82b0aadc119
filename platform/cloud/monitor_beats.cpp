/*
 * Holds the monitors and their recent history in memory, indexed by id and by token digest, and
 * copies changes to the database in batches. A beat finds its monitor through the digest, updates
 * the record and marks it in _dirty. A one-second timer then runs sweep, which ages silent
 * monitors and trims history, followed by flush, which writes marked records that are due.
 * _byToken, _monitors and _dirty must agree: an id in either of the others has to exist in
 * _monitors.
 */
#include "monitor_beats.h"

#include "cloud_context.h"

#include <QDateTime>
#include <QJsonDocument>

namespace {

// Text that is not a JSON object gives an empty object, so a damaged row does not stop the load.
QJsonObject storedObject(const QVariant &value)
{
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

QString storedText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

MonitorBeats::MonitorBeats(CloudContext &context, QObject *parent) : QObject(parent), _context(context)
{
    // The UNIQUE pair backs up monitorsHost at the database level. History ids are handed out in
    // memory from _nextPointId, and the index serves the delete by monitor_id in remove.
    _context.db.ensureSchema(
        {QStringLiteral("CREATE TABLE IF NOT EXISTS host_monitors ("
                        "id INTEGER PRIMARY KEY AUTOINCREMENT, user_id INTEGER NOT NULL REFERENCES users(id),"
                        " host_id INTEGER NOT NULL, status TEXT NOT NULL, token_digest TEXT NOT NULL,"
                        " started_by_user_id INTEGER NOT NULL, created_at TEXT NOT NULL,"
                        " UNIQUE (user_id, host_id))"),
         QStringLiteral("CREATE TABLE IF NOT EXISTS monitor_history ("
                        "id INTEGER PRIMARY KEY, monitor_id INTEGER NOT NULL, status TEXT NOT NULL,"
                        " metrics TEXT NOT NULL, received_ms INTEGER NOT NULL)"),
         QStringLiteral("CREATE INDEX IF NOT EXISTS monitor_history_by_monitor ON monitor_history (monitor_id)")});
    // Data folders of older builds have the table without what the agents report.
    if (!_context.db.row(QStringLiteral("SELECT 1 FROM pragma_table_info('host_monitors') WHERE name = 'last_beat_ms'")))
        _context.db.ensureSchema({QStringLiteral("ALTER TABLE host_monitors ADD COLUMN last_beat_ms INTEGER NOT NULL DEFAULT 0"),
                                  QStringLiteral("ALTER TABLE host_monitors ADD COLUMN last_metrics TEXT"),
                                  QStringLiteral("ALTER TABLE host_monitors ADD COLUMN agent_version TEXT NOT NULL DEFAULT ''")});
    // Loading comes before the timer starts, so the first sweep already sees the stored monitors
    // and their last beats.
    load();
    _sweep.setInterval(1000);
    connect(&_sweep, &QTimer::timeout, this, [this] {
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // Sweep goes first, so a status it changes is written by the flush of the same tick.
        sweep(now);
        flush(now);
    });
    _sweep.start();
}

MonitorBeats::~MonitorBeats()
{
    // Saves marked records that were still waiting for their turn. The context's database must
    // still be usable when this object is destroyed.
    flush(QDateTime::currentMSecsSinceEpoch(), true);
}

void MonitorBeats::load()
{
    QSqlQuery monitors = _context.db.run(QStringLiteral("SELECT * FROM host_monitors"));
    while (monitors.next()) {
        MonitorRecord monitor;
        monitor.id = monitors.value(QStringLiteral("id")).toLongLong();
        monitor.userId = monitors.value(QStringLiteral("user_id")).toLongLong();
        monitor.hostId = monitors.value(QStringLiteral("host_id")).toLongLong();
        monitor.startedByUserId = monitors.value(QStringLiteral("started_by_user_id")).toLongLong();
        monitor.tokenDigest = monitors.value(QStringLiteral("token_digest")).toString();
        monitor.status = monitors.value(QStringLiteral("status")).toString();
        monitor.lastBeatMs = monitors.value(QStringLiteral("last_beat_ms")).toLongLong();
        // NULL stays an absent value, so a monitor without a report differs from one that reported
        // an empty object.
        if (!monitors.value(QStringLiteral("last_metrics")).isNull())
            monitor.lastMetrics = storedObject(monitors.value(QStringLiteral("last_metrics")));
        monitor.agentVersion = monitors.value(QStringLiteral("agent_version")).toString();
        monitor.createdAt = monitors.value(QStringLiteral("created_at")).toString();
        _byToken.insert(monitor.tokenDigest, monitor.id);
        _monitors.insert(monitor.id, monitor);
    }
    // Monitors are loaded before the points, which are attached to them by id. The sort puts each
    // history in time order, which the trim in sweep and the slot check in addPoint rely on.
    QSqlQuery points = _context.db.run(QStringLiteral("SELECT * FROM monitor_history ORDER BY received_ms, id"));
    while (points.next()) {
        const auto monitor = _monitors.find(points.value(QStringLiteral("monitor_id")).toLongLong());
        const qint64 id = points.value(QStringLiteral("id")).toLongLong();
        // Counted before orphaned points are skipped: their rows still occupy ids, and INSERT OR
        // REPLACE would overwrite a row whose id was given out again.
        _nextPointId = std::max(_nextPointId, id + 1);
        if (monitor == _monitors.end())
            continue;
        monitor->history.append({id, points.value(QStringLiteral("status")).toString(),
                                 storedObject(points.value(QStringLiteral("metrics"))),
                                 points.value(QStringLiteral("received_ms")).toLongLong(), false});
    }
}

// UTC with milliseconds: 0 gives "1970-01-01T00:00:00.000Z".
QString MonitorBeats::isoTime(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

// Callers check monitorsHost first, since a second row for the same user and host breaks the
// UNIQUE rule. The row is inserted before the maps change because the database assigns the id. The
// returned reference points into the hash, so use it before monitors are added or removed.
MonitorRecord &MonitorBeats::add(qint64 userId, qint64 hostId, const QString &tokenDigest)
{
    MonitorRecord monitor;
    monitor.userId = userId;
    monitor.hostId = hostId;
    monitor.startedByUserId = userId;
    monitor.tokenDigest = tokenDigest;
    monitor.status = QStringLiteral("starting");
    monitor.createdAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    monitor.id = _context.db.insert(
        QStringLiteral("INSERT INTO host_monitors (user_id, host_id, status, token_digest, started_by_user_id, created_at)"
                       " VALUES (?, ?, ?, ?, ?, ?)"),
        {userId, hostId, monitor.status, tokenDigest, userId, monitor.createdAt});
    _byToken.insert(tokenDigest, monitor.id);
    return *_monitors.insert(monitor.id, monitor);
}

// Another account's monitor gives nullptr just like an unknown id, so callers cannot tell the two
// apart. The pointer is valid only until the hash changes.
const MonitorRecord *MonitorBeats::find(qint64 userId, qint64 id) const
{
    const auto found = _monitors.constFind(id);
    return found != _monitors.cend() && found->userId == userId ? &*found : nullptr;
}

bool MonitorBeats::monitorsHost(qint64 userId, qint64 hostId) const
{
    for (const MonitorRecord &monitor : _monitors) {
        if (monitor.userId == userId && monitor.hostId == hostId)
            return true;
    }
    return false;
}

QList<const MonitorRecord *> MonitorBeats::list(qint64 userId) const
{
    QList<const MonitorRecord *> found;
    for (const MonitorRecord &monitor : _monitors) {
        if (monitor.userId == userId)
            found.append(&monitor);
    }
    // A hash has no useful order; ids grow with each insert, so descending ids mean newest first.
    std::sort(found.begin(), found.end(), [](const MonitorRecord *a, const MonitorRecord *b) { return a->id > b->id; });
    return found;
}

void MonitorBeats::remove(qint64 id)
{
    const auto found = _monitors.find(id);
    if (found == _monitors.end())
        return;
    // The digest is read from the record, so this has to come before the erase.
    _byToken.remove(found->tokenDigest);
    _monitors.erase(found);
    // An id left here would make flush create a blank record through operator[].
    _dirty.remove(id);
    // Both deletes share a transaction, as no foreign key ties history rows to their monitor.
    _context.db.transaction([&] {
        _context.db.run(QStringLiteral("DELETE FROM host_monitors WHERE id = ?"), {id});
        _context.db.run(QStringLiteral("DELETE FROM monitor_history WHERE monitor_id = ?"), {id});
    });
}

void MonitorBeats::addPoint(MonitorRecord &monitor, const QString &status, const QJsonObject &metrics, qint64 nowMs)
{
    if (!monitor.history.isEmpty()) {
        MonitorPoint &last = monitor.history.last();
        // Slots are fixed 30-second blocks of the clock, found by integer division: beats at 61000
        // and 89000 ms both fall in slot 2 and share a point, while one at 90000 ms opens slot 3.
        // A different status opens a new point even within the slot.
        if (last.status == status && last.receivedMs / kSlotMs == nowMs / kSlotMs) {
            // Written only when the server stops: rewriting every beat's point would hold
            // the event loop on the disk.
            last.metrics = metrics;
            last.receivedMs = nowMs;
            last.updated = true;
            return;
        }
    }
    monitor.history.append({_nextPointId++, status, metrics, nowMs, true});
}

const MonitorRecord *MonitorBeats::beat(const QString &tokenDigest, const QJsonObject &metrics, const QString &agentVersion,
                                        qint64 nowMs)
{
    const auto id = _byToken.constFind(tokenDigest);
    if (id == _byToken.cend())
        return nullptr;
    MonitorRecord &monitor = _monitors[*id];
    // The flag is only ever raised here. In a stale, online, online sequence between two flushes,
    // the second beat would otherwise erase the change noted by the first.
    monitor.statusChanged = monitor.statusChanged || monitor.status != QLatin1String("online");
    monitor.status = QStringLiteral("online");
    monitor.lastBeatMs = nowMs;
    monitor.lastMetrics = metrics;
    monitor.agentVersion = agentVersion;
    addPoint(monitor, monitor.status, metrics, nowMs);
    _dirty.insert(monitor.id);
    return &monitor;
}

void MonitorBeats::sweep(qint64 nowMs)
{
    const qint64 intervalMs = qint64(_context.options.monitorIntervalSeconds) * 1000;
    // _lastTrimMs starts at 0, so the first sweep after a start trims at once; later trims are at
    // least a minute apart.
    const bool trim = nowMs - _lastTrimMs >= 60 * 1000;
    for (MonitorRecord &monitor : _monitors) {
        if (trim) {
            qsizetype old = 0;
            // Points are in time order, so the expired ones form a prefix that can be removed in
            // one step.
            while (old < monitor.history.size() && monitor.history.at(old).receivedMs < nowMs - kHistoryMs)
                ++old;
            monitor.history.remove(0, old);
        }
        // A monitor that has not sent a beat yet stays "starting" however long it waits, and an
        // offline one changes again only through a beat.
        if (monitor.lastBeatMs == 0 || monitor.status == QLatin1String("offline"))
            continue;
        const qint64 silent = nowMs - monitor.lastBeatMs;
        // The longer limit is tested first. With a 10-second interval, 30000 ms of silence changes
        // nothing, 30001 ms gives "stale" and 60001 ms gives "offline". After a restart the
        // silence counts from the stored last beat.
        const QString status = silent > 6 * intervalMs ? QStringLiteral("offline")
                             : silent > 3 * intervalMs ? QStringLiteral("stale")
                                                       : monitor.status;
        if (status == monitor.status)
            continue;
        monitor.status = status;
            addPoint(monitor, status, monitor.lastMetrics.value_or(QJsonObject()), nowMs);
        _dirty.insert(monitor.id);
        // Emitted while the loop runs over _monitors, so a connected slot must not add or remove
        // monitors.
        emit statusChanged(monitor);
    }
    if (trim) {
        _lastTrimMs = nowMs;
        _context.db.run(QStringLiteral("DELETE FROM monitor_history WHERE received_ms < ?"), {nowMs - kHistoryMs});
    }
}

void MonitorBeats::flush(qint64 nowMs, bool everything)
{
    // New points are always the last ones.
    QList<qint64> written;
    // Ids are collected first because the transaction below removes them from _dirty, which must
    // not change during this loop.
    for (const qint64 id : std::as_const(_dirty)) {
        const MonitorRecord &monitor = _monitors[id];
        // writtenMs is not stored, so it is 0 after a start and the first beat is due at once.
        // Later, a record written at 100000 ms with nothing but new metrics waits until 130000 ms.
        if (everything || monitor.statusChanged || nowMs - monitor.writtenMs >= kMetricsWriteMs
            || (!monitor.history.isEmpty() && monitor.history.last().dirty))
            written.append(id);
    }
    if (written.isEmpty())
        return;
    _context.db.transaction([&] {
        for (const qint64 id : std::as_const(written)) {
            MonitorRecord &monitor = _monitors[id];
            _context.db.run(QStringLiteral("UPDATE host_monitors SET status = ?, last_beat_ms = ?, last_metrics = ?,"
                                           " agent_version = ? WHERE id = ?"),
                            {monitor.status, monitor.lastBeatMs,
                             monitor.lastMetrics ? QVariant(storedText(*monitor.lastMetrics)) : QVariant(),
                             monitor.agentVersion, id});
            for (qsizetype i = monitor.history.size() - 1; i >= 0; --i) {
                MonitorPoint &point = monitor.history[i];
                if (!point.dirty && !(everything && point.updated))
                    break;
                // Points keep their id when a later beat changes them, so REPLACE covers both a
                // first write and a rewrite.
                _context.db.run(QStringLiteral("INSERT OR REPLACE INTO monitor_history (id, monitor_id, status, metrics,"
                                               " received_ms) VALUES (?, ?, ?, ?, ?)"),
                                {point.id, id, point.status, storedText(point.metrics), point.receivedMs});
                point.dirty = false;
                point.updated = false;
            }
            monitor.writtenMs = nowMs;
            monitor.statusChanged = false;
            _dirty.remove(id);
        }
    });
}
