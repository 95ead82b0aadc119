/*
 * Keeps short-lived codes as rows holding a digest and the caller's data, not the code itself.
 * issue writes the row and returns the code; verify looks the row up by purpose and address, which
 * must be spelled as they were at issue, and either counts a miss or deletes the row and hands the
 * data back.
 */
#include "email_codes.h"

#include "cloud_database.h"
#include "cloud_secrets.h"

#include <QDateTime>
#include <QJsonDocument>

EmailCodes::EmailCodes(CloudDatabase &db, const ServerKey &key) : _db(db), _key(key)
{
    _db.ensureSchema({QStringLiteral("CREATE TABLE IF NOT EXISTS email_codes ("
                                     "purpose TEXT NOT NULL, email TEXT NOT NULL, digest TEXT NOT NULL,"
                                     " data TEXT NOT NULL, expires_at INTEGER NOT NULL,"
                                     " failures INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (purpose, email))")});
}

QString EmailCodes::issue(const QString &purpose, const QString &email, const QJsonObject &data)
{
    const QString code = secrets::sixDigitCode();
    // The primary key is purpose and address, so this replaces the older row and puts failures
    // back to 0.
    _db.run(QStringLiteral("INSERT OR REPLACE INTO email_codes (purpose, email, digest, data, expires_at, failures)"
                           " VALUES (?, ?, ?, ?, ?, 0)"),
            {purpose, email, _key.digest(purpose + QLatin1Char(':') + email + QLatin1Char(':') + code),
             QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact)),
             QDateTime::currentSecsSinceEpoch() + kLifetimeSeconds});
    return code;
}

std::optional<QJsonObject> EmailCodes::verify(const QString &purpose, const QString &email, const QString &code)
{
    // With a lifetime of 900 seconds, a code issued at 1000 is found up to and including 1900.
    const auto row = _db.row(QStringLiteral("SELECT digest, data FROM email_codes"
                                            " WHERE purpose = ? AND email = ? AND expires_at >= ?"),
                             {purpose, email, QDateTime::currentSecsSinceEpoch()});
    if (!row)
        return std::nullopt;
    if (row->value(0).toString() != _key.digest(purpose + QLatin1Char(':') + email + QLatin1Char(':') + code.trimmed())) {
        _db.run(QStringLiteral("UPDATE email_codes SET failures = failures + 1 WHERE purpose = ? AND email = ?"),
                {purpose, email});
        // Runs after the count goes up, so the fifth wrong code deletes the row and a right one
        // sent after it finds nothing.
        _db.run(QStringLiteral("DELETE FROM email_codes WHERE purpose = ? AND email = ? AND failures >= ?"),
                {purpose, email, kMaxFailures});
        return std::nullopt;
    }
    _db.run(QStringLiteral("DELETE FROM email_codes WHERE purpose = ? AND email = ?"), {purpose, email});
    return QJsonDocument::fromJson(row->value(1).toString().toUtf8()).object();
}
