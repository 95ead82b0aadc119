#pragma once

#include "accounts.h"
#include "record_table.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <functional>

struct CloudContext;

// How one family of an account's records is served under its path: GET (list), POST,
// and GET, PUT, DELETE of "<path>/<id>". Every write is committed, then told to the
// account's other devices and app instances as "data-changed" for the family's resource.
struct RecordFamily {
    QString path;       // "/hosts"
    QString resource;   // "hosts"
    QString tableName;  // "hosts"
    // Keys only the cloud sets; dropped from what the app sends.
    QStringList cloudKeys;
    // Refuses a body (HttpError 400) before it is stored.
    std::function<void(qint64 userId, const QJsonObject &body)> check;
    // The record as the app reads it: the stored body with the cloud's own fields.
    std::function<QJsonObject(qint64 userId, QJsonObject record)> present;
    // Records that others share with the account, listed after its own (never written here).
    std::function<QList<QJsonObject>(qint64 userId)> shared;
    // Inside the delete's transaction: records of other families that go with it.
    std::function<void(qint64 userId, qint64 id)> removing;
};

void registerRecordRoutes(CloudContext &context, const RecordFamily &family);
// A family of named, coloured folders ({"name", "color"}).
RecordFamily folderFamily(const QString &path, const QString &resource, const QString &tableName);
// Records sealed for a vault that is reset can never be opened again: they go with it.
void dropOnVaultReset(CloudContext &context, const QString &tableName);
// Records that keep sealed credentials beside plain settings lose only those fields (top
// level and inside "connections"."ssh").
void forgetSealedOnVaultReset(CloudContext &context, const QString &tableName, const QStringList &sealedKeys);

// Tells the account's sockets but the writing session's that a resource changed.
void pushDataChanged(CloudContext &context, const Session &session, const QString &resource,
                     const QJsonObject &extra = {});

QHttpServerResponse jsonListReply(const QJsonArray &list);

// A record of any family (a grant's body, an assistant message) is at most 1000 fields and
// 256 KiB, and one list's records 2 MiB together: 413 past them, with words that say the limit.
void checkRecordSize(const QJsonObject &body);
void checkListRoom(qint64 storedBytes, qint64 bytes);

// An optional integer field of a body; 400 when present and not an integer.
std::optional<qint64> optionalInteger(const QJsonObject &body, const QString &key);
// 400 unless the body's id field, when given, names a record of the account in the table.
void requireOwned(const RecordTable &table, qint64 userId, const QJsonObject &body, const QString &key);
