/*
 * Keeps one fingerprint per project and member, all in a single JSON object stored as text under
 * one preference key. check() compares a fingerprint with the stored one and changes nothing; only
 * pin() writes, so accepting a new or changed key is left to the caller.
 */
#include "features/projects/member_key_pins.h"

#include "storage/preference_store.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kPinsKey = QStringLiteral("project_member_key_pins");

// Project 7 and user 42 give "7:42"; the colon keeps 1 and 23 apart from 12 and 3.
QString pinKey(qint64 projectId, qint64 userId)
{
    return QStringLiteral("%1:%2").arg(projectId).arg(userId);
}

// A missing value or text that is no JSON object reads as no pins, so check() then answers New for
// everyone.
QJsonObject readPins(const PreferenceStore &store)
{
    const auto stored = store.value(kPinsKey);
    return stored ? QJsonDocument::fromJson(stored->toString().toUtf8()).object() : QJsonObject();
}

} // namespace

QString MemberKeyPins::fingerprint(const QString &publicKeyBase64)
{
    const QByteArray key = QByteArray::fromBase64(publicKeyBase64.trimmed().toLatin1());
    if (key.isEmpty())
        return {};
    return QStringLiteral("SHA256:")
        + QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256)
                                  .toBase64(QByteArray::Base64Encoding | QByteArray::OmitTrailingEquals));
}

std::optional<QString> MemberKeyPins::pinned(qint64 projectId, qint64 userId) const
{
    const QJsonValue value = readPins(_store).value(pinKey(projectId, userId));
    return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
}

MemberKeyPins::Check MemberKeyPins::check(qint64 projectId, qint64 userId, const QString &fingerprint) const
{
    const auto known = pinned(projectId, userId);
    if (!known)
        return Check::New;
    return *known == fingerprint ? Check::Same : Check::Changed;
}

void MemberKeyPins::pin(qint64 projectId, qint64 userId, const QString &fingerprint)
{
    // The whole object is read and written back, which keeps the other members' pins; an existing
    // pin is replaced.
    QJsonObject pins = readPins(_store);
    pins.insert(pinKey(projectId, userId), fingerprint);
    _store.setValue(kPinsKey, QString::fromUtf8(QJsonDocument(pins).toJson(QJsonDocument::Compact)));
}
