/*
 * Keeps users, devices and bearer sessions in three SQL tables and works out which account a
 * request belongs to. A sign-in writes the device row and a session row together and hands out a
 * random token; the table holds its keyed digest, so a later request is matched by digesting its
 * token again. Revoking marks session rows and leaves them in place, which lets requireSession
 * tell a revoked device from an unknown token. Closing deletes the rows and then reports their
 * digests through onSessionClosed.
 */
#include "accounts.h"

#include "cloud_database.h"
#include "cloud_http.h"

#include <QDateTime>
#include <QUuid>

namespace {

const QString kRevokedMessage = QStringLiteral("This device has been revoked.");

} // namespace

// Declared in accounts.h, so it stands outside the unnamed namespace and other sources can raise
// the same 403 with the same code.
[[noreturn]] void throwDeviceRevoked()
{
    throw HttpError(HttpStatus::Forbidden, kRevokedMessage, QStringLiteral("DEVICE_REVOKED"));
}

// Both arguments are kept as references, so the database and the key must outlive this object.
Accounts::Accounts(CloudDatabase &db, const ServerKey &key) : _db(db), _key(key)
{
    // IF NOT EXISTS leaves a table that is already there untouched. A column added to these texts
    // reaches new databases alone; existing ones need an ALTER step like the one below.
    _db.ensureSchema({
        QStringLiteral("CREATE TABLE IF NOT EXISTS users ("
                       "id INTEGER PRIMARY KEY AUTOINCREMENT, uid TEXT NOT NULL UNIQUE, email TEXT NOT NULL UNIQUE,"
                       " name TEXT NOT NULL DEFAULT '', role TEXT NOT NULL DEFAULT 'user', user_category TEXT,"
                       " company_id INTEGER, auth_provider TEXT NOT NULL, password_hash TEXT,"
                       " public_key TEXT, encrypted_private_key TEXT, private_key_salt TEXT, private_key_nonce TEXT,"
                       " totp_secret_sealed TEXT, totp_last_step INTEGER NOT NULL DEFAULT 0,"
                       " created_at TEXT NOT NULL)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS sessions ("
                       "digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),"
                       " device_id TEXT NOT NULL, platform TEXT NOT NULL, created_at TEXT NOT NULL,"
                       " revoked INTEGER NOT NULL DEFAULT 0)"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS devices ("
                       "user_id INTEGER NOT NULL REFERENCES users(id), device_id TEXT NOT NULL,"
                       " platform TEXT NOT NULL, revoked INTEGER NOT NULL DEFAULT 0, last_seen TEXT NOT NULL,"
                       " PRIMARY KEY (user_id, device_id))"),
    });
    // Data folders from before sessions carried their own revocation.
    if (!_db.row(QStringLiteral("SELECT 1 FROM pragma_table_info('sessions') WHERE name = 'revoked'")))
        _db.transaction([this] {
            // The new column and its back-fill share a transaction. If the column stayed without
            // the back-fill, the next start would find it, skip this block and leave sessions of
            // revoked devices live.
            _db.run(QStringLiteral("ALTER TABLE sessions ADD COLUMN revoked INTEGER NOT NULL DEFAULT 0"));
            // The new column starts at 0 in old rows, so the revocation is copied over from the
            // matching device row.
            _db.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE EXISTS (SELECT 1 FROM devices d"
                                   " WHERE d.user_id = sessions.user_id AND d.device_id = sessions.device_id"
                                   " AND d.revoked = 1)"));
        });
}

qint64 Accounts::createUser(const NewUser &user)
{
    // The email is stored as given, while userIdByEmail searches for the normalized form, so
    // callers must pass it normalized. Empty hash and category and an absent company become NULL,
    // which userJson relies on when it leaves fields out. The UNIQUE email column refuses a second
    // account with the same address.
    return _db.insert(QStringLiteral("INSERT INTO users (uid, email, name, auth_provider, password_hash,"
                                     " user_category, company_id, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
                      {QUuid::createUuid().toString(QUuid::WithoutBraces), user.email, user.name, user.authProvider,
                       user.passwordHash.isEmpty() ? QVariant() : QVariant(user.passwordHash),
                       user.userCategory.isEmpty() ? QVariant() : QVariant(user.userCategory),
                       user.companyId ? QVariant(*user.companyId) : QVariant(),
                       QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
}

std::optional<qint64> Accounts::userIdByEmail(const QString &email)
{
    const auto row = _db.row(QStringLiteral("SELECT id FROM users WHERE email = ?"), {normalizedEmail(email)});
    if (!row)
        return std::nullopt;
    return row->value(0).toLongLong();
}

// The full row carries the password hash and the sealed TOTP secret. Replies go through userJson,
// which picks the fields that may leave the server.
std::optional<QSqlRecord> Accounts::user(qint64 userId)
{
    return _db.row(QStringLiteral("SELECT * FROM users WHERE id = ?"), {userId});
}

// An unknown id gives empty text, not an error.
QString Accounts::authProvider(qint64 userId)
{
    const auto row = _db.row(QStringLiteral("SELECT auth_provider FROM users WHERE id = ?"), {userId});
    return row ? row->value(0).toString() : QString();
}

QJsonObject Accounts::userJson(qint64 userId)
{
    const auto row = user(userId);
    if (!row)
        throw HttpError(HttpStatus::NotFound, QStringLiteral("Account not found."));
    QJsonObject json{
        {QStringLiteral("id"), row->value(QStringLiteral("id")).toLongLong()},
        {QStringLiteral("uid"), row->value(QStringLiteral("uid")).toString()},
        {QStringLiteral("email"), row->value(QStringLiteral("email")).toString()},
        {QStringLiteral("name"), row->value(QStringLiteral("name")).toString()},
        {QStringLiteral("role"), row->value(QStringLiteral("role")).toString()},
        {QStringLiteral("auth_provider"), row->value(QStringLiteral("auth_provider")).toString()},
        {QStringLiteral("created_at"), row->value(QStringLiteral("created_at")).toString()},
        {QStringLiteral("two_factor_enabled"), !row->value(QStringLiteral("totp_secret_sealed")).isNull()},
    };
    // These two columns may be NULL, and then the key is left out of the reply.
    if (!row->value(QStringLiteral("user_category")).isNull())
        json.insert(QStringLiteral("user_category"), row->value(QStringLiteral("user_category")).toString());
    if (!row->value(QStringLiteral("company_id")).isNull())
        json.insert(QStringLiteral("company_id"), row->value(QStringLiteral("company_id")).toLongLong());
    // The vault counts as set up when all four values are present. With three of them filled,
    // those three are still sent, but vault_setup is false.
    bool vaultSetup = true;
    for (const char *key : {"public_key", "encrypted_private_key", "private_key_salt", "private_key_nonce"}) {
        const QString value = row->value(QLatin1String(key)).toString();
        if (value.isEmpty())
            vaultSetup = false;
        else
            json.insert(QLatin1String(key), value);
    }
    json.insert(QStringLiteral("vault_setup"), vaultSetup);
    return json;
}

QString Accounts::passwordHash(qint64 userId)
{
    const auto row = _db.row(QStringLiteral("SELECT password_hash FROM users WHERE id = ?"), {userId});
    // A NULL column and an unknown id both read as empty text.
    return row ? row->value(0).toString() : QString();
}

// Leaves the account's sessions open; a caller that wants them ended calls closeAllSessions as
// well.
void Accounts::setPasswordHash(qint64 userId, const QString &hash)
{
    _db.run(QStringLiteral("UPDATE users SET password_hash = ? WHERE id = ?"), {hash, userId});
}

QString Accounts::openSession(qint64 userId, const QString &deviceId, const QString &platform)
{
    // A session without a device could never be revoked.
    if (deviceId.trimmed().isEmpty())
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"deviceId\" is required."));
    const QString now = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
    const QString token = secrets::randomToken();
    _db.transaction([&] {
        // Signing in again on a known device clears the revocation of the device row only. Its
        // older session rows keep revoked = 1, so tokens from before the revocation stay refused.
        _db.run(QStringLiteral("INSERT INTO devices (user_id, device_id, platform, last_seen) VALUES (?, ?, ?, ?)"
                               " ON CONFLICT (user_id, device_id) DO UPDATE SET platform = excluded.platform,"
                               " last_seen = excluded.last_seen, revoked = 0"),
                {userId, deviceId, platform, now});
        _db.run(QStringLiteral("INSERT INTO sessions (digest, user_id, device_id, platform, created_at)"
                               " VALUES (?, ?, ?, ?, ?)"),
                {_key.digest(token), userId, deviceId, platform, now});
    });
    // The plain token exists just in this return value; it cannot be read back from the stored
    // digest.
    return token;
}

QJsonObject Accounts::signInReply(qint64 userId, const QString &deviceId, const QString &platform)
{
    const QString token = openSession(userId, deviceId, platform);
    return {{QStringLiteral("token"), token}, {QStringLiteral("user"), userJson(userId)}};
}

// Revoked sessions are returned too, so a caller must look at the flag itself or use
// requireSession.
std::optional<Session> Accounts::sessionByDigest(const QString &digest)
{
    const auto row = _db.row(QStringLiteral("SELECT user_id, device_id, revoked FROM sessions WHERE digest = ?"), {digest});
    if (!row)
        return std::nullopt;
    return Session{row->value(0).toLongLong(), row->value(1).toString(), digest, row->value(2).toInt() != 0};
}

std::optional<Session> Accounts::bearerSession(const QHttpServerRequest &request)
{
    const QByteArray header = headerValue(request, QByteArrayLiteral("Authorization")).trimmed();
    const QByteArray prefix = QByteArrayLiteral("bearer ");
    // The scheme is matched without regard to case: "Bearer abc" gives "abc". A bare "Bearer " is
    // trimmed to 6 characters, shorter than the 7 of the prefix, and so counts as no token.
    const QString token = header.size() > prefix.size() && header.left(prefix.size()).toLower() == prefix
        ? QString::fromUtf8(header.mid(prefix.size()).trimmed())
        : QString();
    return token.isEmpty() ? std::nullopt : sessionByDigest(_key.digest(token));
}

Session Accounts::requireSession(const QHttpServerRequest &request)
{
    const auto session = bearerSession(request);
    if (!session)
        throw HttpError(HttpStatus::Unauthorized, QStringLiteral("Authentication required."));
    if (session->revoked)
        throwDeviceRevoked();
    return *session;
}

void Accounts::closeSession(const Session &session)
{
    // The row goes before the callback runs, so a lookup made from the callback no longer finds
    // the session.
    _db.run(QStringLiteral("DELETE FROM sessions WHERE digest = ?"), {session.digest});
    if (onSessionClosed)
        onSessionClosed(session.digest);
}

void Accounts::closeAllSessions(qint64 userId)
{
    // The digests are collected before the delete, since afterwards nothing could name the
    // sessions to report.
    QStringList digests;
    QSqlQuery query = _db.run(QStringLiteral("SELECT digest FROM sessions WHERE user_id = ?"), {userId});
    while (query.next())
        digests.append(query.value(0).toString());
    _db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {userId});
    if (onSessionClosed) {
        for (const QString &digest : digests)
            onSessionClosed(digest);
    }
}

void Accounts::revokeDevice(qint64 userId, const QString &deviceId)
{
    _db.transaction([&] {
        // A device without a row gets one that is already revoked, with an empty platform. An
        // existing row keeps its platform and last_seen.
        _db.run(QStringLiteral("INSERT INTO devices (user_id, device_id, platform, revoked, last_seen)"
                               " VALUES (?, ?, '', 1, ?) ON CONFLICT (user_id, device_id) DO UPDATE SET revoked = 1"),
                {userId, deviceId, QDateTime::currentDateTimeUtc().toString(Qt::ISODate)});
        // Marked instead of deleted, so the next request with such a token gets 403 DEVICE_REVOKED
        // and not a plain 401.
        _db.run(QStringLiteral("UPDATE sessions SET revoked = 1 WHERE user_id = ? AND device_id = ?"), {userId, deviceId});
    });
}
