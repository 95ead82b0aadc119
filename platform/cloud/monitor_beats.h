#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <optional>

struct CloudContext;

// One sample of a monitor's history: at most one per 30-second slot while it is online (a
// later beat of the same slot replaces the earlier one), and one at each change to stale
// or offline.
struct MonitorPoint {
    qint64 id = 0;
    QString status;
    QJsonObject metrics;
    qint64 receivedMs = 0;
    // Not written yet; written, but changed since.
    bool dirty = false;
    bool updated = false;
};

struct MonitorRecord {
    qint64 id = 0;
    qint64 userId = 0;
    qint64 hostId = 0;
    qint64 startedByUserId = 0;
    QString tokenDigest;
    QString status;
    qint64 lastBeatMs = 0;
    std::optional<QJsonObject> lastMetrics;
    QString agentVersion;
    QString createdAt;
    QList<MonitorPoint> history;
    // When its row was last written, and whether its status changed since.
    qint64 writtenMs = 0;
    bool statusChanged = false;
};

// The monitors of every account and what their agents last reported. Kept in memory, so
// a heartbeat costs no disk write; each sweep (every second) writes, in one transaction, the
// monitors whose status changed and the history points begun since, and a monitor's latest
// metrics at most every 30 s (all of it when the server stops), so thousands of agents do
// not hold the event loop on the disk every second. The sweep turns a monitor whose beats stopped "stale" after three
// missed beats and "offline" after six, and drops history older than 24 hours; its cost
// is one pass over the monitors.
class MonitorBeats : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kSlotMs = 30 * 1000;
    static constexpr qint64 kHistoryMs = 24 * 60 * 60 * 1000;
    static constexpr qint64 kMetricsWriteMs = 30 * 1000;

    MonitorBeats(CloudContext &context, QObject *parent);
    ~MonitorBeats() override;

    MonitorRecord &add(qint64 userId, qint64 hostId, const QString &tokenDigest);
    const MonitorRecord *find(qint64 userId, qint64 id) const;
    bool monitorsHost(qint64 userId, qint64 hostId) const;
    // Newest first.
    QList<const MonitorRecord *> list(qint64 userId) const;
    // Drops the monitor and revokes its token.
    void remove(qint64 id);

    bool knowsToken(const QString &tokenDigest) const { return _byToken.contains(tokenDigest); }
    // The monitor of the token's digest takes the beat; none when no monitor has it.
    const MonitorRecord *beat(const QString &tokenDigest, const QJsonObject &metrics, const QString &agentVersion,
                              qint64 nowMs);
    void sweep(qint64 nowMs);
    // Writes what the sweep writes (see above); `everything`: all that changed.
    void flush(qint64 nowMs, bool everything = false);

    static QString isoTime(qint64 ms);

signals:
    void statusChanged(const MonitorRecord &monitor);

private:
    void load();
    void addPoint(MonitorRecord &monitor, const QString &status, const QJsonObject &metrics, qint64 nowMs);

    CloudContext &_context;
    QHash<qint64, MonitorRecord> _monitors;
    QHash<QString, qint64> _byToken;
    QSet<qint64> _dirty;
    qint64 _nextPointId = 1;
    qint64 _lastTrimMs = 0;
    QTimer _sweep;
};
