/*
 * Counts attempts per kind and subject in one database table, so the counts survive a restart.
 * Quotas go through spend, which allows a fixed number per window; guesses go through attempt,
 * which adds growing delays until succeeded deletes the row. The two read the since column
 * differently, so a kind must be used with only one of them.
 */
#include "rate_limits.h"

#include "cloud_database.h"
#include "cloud_http.h"

#include <QDateTime>
#include <algorithm>

namespace {

const QString kCodes = QStringLiteral("codes");

[[noreturn]] void tooMany(qint64 seconds)
{
    // Rounded up, so that the text never names too short a wait: 60 seconds give 1 minute, 61 give
    // 2.
    const qint64 minutes = std::max<qint64>(1, (seconds + 59) / 60);
    throw HttpError(HttpStatus::TooManyRequests,
                    minutes == 1 ? QStringLiteral("Too many attempts. Try again in 1 minute.")
                                 : QStringLiteral("Too many attempts. Try again in %1 minutes.").arg(minutes),
                    QStringLiteral("RATE_LIMITED"));
}

} // namespace

RateLimits::RateLimits(CloudDatabase &db) : _db(db)
{
    // `since` starts the hour of a code count, or holds the last failure of a guess count.
    _db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS rate_limits ("
                                     "kind TEXT NOT NULL, subject TEXT NOT NULL, count INTEGER NOT NULL,"
                                     " since INTEGER NOT NULL, blocked_until INTEGER NOT NULL DEFAULT 0,"
                                     " PRIMARY KEY (kind, subject))")});
}

bool RateLimits::spend(const QString &kind, const QString &subject, int limit, qint64 windowSeconds, qint64 *retryAfter)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto row = _db.row(QStringLiteral("SELECT count, since FROM rate_limits WHERE kind = ? AND subject = ?"),
                             {kind, subject});
    // The window starts with the first count and does not slide. Once it has passed, the count
    // restarts at 1.
    const bool current = row && row->value(1).toLongLong() + windowSeconds > now;
    // A refusal writes nothing, so trying again does not prolong the wait.
    if (current && row->value(0).toInt() >= limit) {
        *retryAfter = row->value(1).toLongLong() + windowSeconds - now;
        return false;
    }
    _db.run(QStringLiteral("INSERT OR REPLACE INTO rate_limits (kind, subject, count, since) VALUES (?, ?, ?, ?)"),
            {kind, subject, current ? row->value(0).toInt() + 1 : 1, current ? row->value(1).toLongLong() : now});
    return true;
}

void RateLimits::spendCode(const QString &email)
{
    qint64 retryAfter = 0;
    if (!spend(kCodes, email, kCodesPerHour, 3600, &retryAfter))
        tooMany(retryAfter);
}

void RateLimits::spendAuditEvent(qint64 userId, qint64 grantId)
{
    qint64 retryAfter = 0;
    if (!spend(QStringLiteral("audit-events"), QStringLiteral("%1:%2").arg(userId).arg(grantId), kAuditEventsPerMinute,
               60, &retryAfter))
        throw HttpError(HttpStatus::TooManyRequests, QStringLiteral("Too many audit events. Try again in 1 minute."),
                        QStringLiteral("RATE_LIMITED"));
}

void RateLimits::attempt(const QString &kind, const QString &subject)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const auto row = _db.row(
        QStringLiteral("SELECT count, since, blocked_until FROM rate_limits WHERE kind = ? AND subject = ?"),
        {kind, subject});
    // Each counted guess renews since. The memory must last at least as long as kMaxDelaySeconds,
    // or a block would be forgotten before it ends.
    const bool remembered = row && row->value(1).toLongLong() + kFailureMemorySeconds > now;
    if (remembered && row->value(2).toLongLong() > now)
        tooMany(row->value(2).toLongLong() - now);
    const int failures = remembered ? row->value(0).toInt() + 1 : 1;
    qint64 blockedUntil = 0;
    if (failures >= kFreeFailures) {
        // The tenth failure sets a delay of 30 seconds, the eleventh 60, the sixteenth 1920; the
        // seventeenth would give 3840 and is held at 3600. Limiting the doublings keeps the shift
        // from overflowing.
        const int doublings = std::min(failures - kFreeFailures, 16);
        blockedUntil = now + std::min<qint64>(qint64(kFirstDelaySeconds) << doublings, kMaxDelaySeconds);
    }
    _db.run(QStringLiteral("INSERT OR REPLACE INTO rate_limits (kind, subject, count, since, blocked_until)"
                           " VALUES (?, ?, ?, ?, ?)"),
            {kind, subject, failures, now, blockedUntil});
}

void RateLimits::succeeded(const QString &kind, const QString &subject)
{
    // Removes the count and any block together.
    _db.run(QStringLiteral("DELETE FROM rate_limits WHERE kind = ? AND subject = ?"), {kind, subject});
}
