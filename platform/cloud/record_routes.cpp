/*
 * Serves the list, create, read, replace and delete routes for families of JSON records, where a
 * RecordFamily supplies the path, the table and optional hooks. A written body loses the keys the
 * cloud sets itself, passes the family's check and the size limits, is stored, and is then
 * announced to the account's other sessions. The routes need a session and work on that account's
 * records. Other helpers here check fields that refer to records and register what happens to a
 * table when a vault is reset.
 */
#include "record_routes.h"

#include "cloud_context.h"

#include <QJsonDocument>
#include <cmath>

namespace {

// Drops what a client may not set: the id, both times and the family's cloudKeys. Clients can thus
// send back a record as they read it without overwriting those values.
QJsonObject storable(const RecordFamily &family, QJsonObject body)
{
    body.remove(QStringLiteral("id"));
    body.remove(QStringLiteral("created_at"));
    body.remove(QStringLiteral("updated_at"));
    for (const QString &key : family.cloudKeys)
        body.remove(key);
    return body;
}

// The present hook is optional; without it a record goes out as stored.
QJsonObject presented(const RecordFamily &family, qint64 userId, const QJsonObject &record)
{
    return family.present ? family.present(userId, record) : record;
}

// What the app reads in one reply is capped (4 MiB), so an account's list never grows past it.
constexpr int kMaxRecordFields = 1000;
constexpr qint64 kMaxRecordBytes = 256 * 1024;
constexpr qint64 kMaxListBytes = 2 * 1024 * 1024;

// Counts each object key and each array item at every depth, while a plain value adds nothing
// itself: {"a": [1, 2]} has 3 fields, one for "a" and two for the items.
int fieldCount(const QJsonValue &value)
{
    int count = 0;
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            count += 1 + fieldCount(it.value());
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            count += 1 + fieldCount(item);
    }
    return count;
}

// A replacedId of 0 means a new record. When a record is replaced, its id goes to storedBytes so
// its old size can be told from the rest of the list.
void checkSize(const RecordTable &table, qint64 userId, const QJsonObject &body, qint64 replacedId = 0)
{
    checkRecordSize(body);
    checkListRoom(table.storedBytes(userId, replacedId), QJsonDocument(body).toJson(QJsonDocument::Compact).size());
}

[[noreturn]] void notFound()
{
    throw HttpError(HttpStatus::NotFound, QStringLiteral("Not found."));
}

} // namespace

void checkRecordSize(const QJsonObject &body)
{
    // The size is that of the compact form, so blanks and line breaks in the request do not count.
    // A record exactly at either limit is accepted.
    const qint64 bytes = QJsonDocument(body).toJson(QJsonDocument::Compact).size();
    if (fieldCount(body) > kMaxRecordFields || bytes > kMaxRecordBytes)
        throw HttpError(HttpStatus::PayloadTooLarge, QStringLiteral("The record is too large: at most %1 fields and "
                                                                    "%2 KiB.")
                                                         .arg(kMaxRecordFields)
                                                         .arg(kMaxRecordBytes / 1024));
}

// Takes the bytes already stored and those about to be added, and must be called before the write.
// Filling the list to exactly 2 MiB is allowed.
void checkListRoom(qint64 storedBytes, qint64 bytes)
{
    if (storedBytes + bytes > kMaxListBytes)
        throw HttpError(HttpStatus::PayloadTooLarge,
                        QStringLiteral("This list is full: its records may take %1 MiB in all.").arg(kMaxListBytes / 1024 / 1024));
}

QHttpServerResponse jsonListReply(const QJsonArray &list)
{
    return QHttpServerResponse(list);
}

// A missing key and an explicit null both give none, so callers cannot tell them apart.
std::optional<qint64> optionalInteger(const QJsonObject &body, const QString &key)
{
    const QJsonValue value = body.value(key);
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    const double number = value.toDouble(std::nan(""));
    // The number is compared with its whole part: 3 and 3.0 pass, 3.5 is refused, and so is the
    // string "3", since text is not converted.
    if (!value.isDouble() || std::trunc(number) != number)
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" must be an integer.").arg(key));
    return static_cast<qint64>(number);
}

void requireOwned(const RecordTable &table, qint64 userId, const QJsonObject &body, const QString &key)
{
    // A reference that is absent or null passes. The lookup is made under the account's id, so
    // another account's record gives the same 400 as one that does not exist.
    const auto id = optionalInteger(body, key);
    if (id && !table.get(userId, *id))
        throw HttpError(HttpStatus::BadRequest, QStringLiteral("Field \"%1\" names no record of this account.").arg(key));
}

RecordFamily folderFamily(const QString &path, const QString &resource, const QString &tableName)
{
    RecordFamily family;
    family.path = path;
    family.resource = resource;
    family.tableName = tableName;
    // The results are dropped, as the two calls serve only to check the fields. The account id is
    // not needed because a folder refers to no other record.
    family.check = [](qint64, const QJsonObject &body) {
        optionalText(body, QStringLiteral("name"));
        optionalText(body, QStringLiteral("color"));
    };
    return family;
}

void pushDataChanged(CloudContext &context, const Session &session, const QString &resource, const QJsonObject &extra)
{
    // The type and resource are inserted after the extra fields, so an extra key with the same
    // name cannot replace them.
    QJsonObject event = extra;
    event.insert(QStringLiteral("type"), QStringLiteral("data-changed"));
    event.insert(QStringLiteral("resource"), resource);
    context.events.pushToOthers(session.userId, session.digest, event);
}

void dropOnVaultReset(CloudContext &context, const QString &tableName)
{
    // Nothing is removed now; the handler runs at a reset. It owns its table object, but the
    // context's database must live as long as the handlers do.
    context.vaultResetHandlers.push_back([table = RecordTable(context.db, tableName)](qint64 userId) mutable {
        table.removeAll(userId);
    });
}

void forgetSealedOnVaultReset(CloudContext &context, const QString &tableName, const QStringList &sealedKeys)
{
    // Keeps the records and takes only the sealed keys out of them, unlike dropOnVaultReset, which
    // removes them all.
    context.vaultResetHandlers.push_back([table = RecordTable(context.db, tableName), sealedKeys](qint64 userId) mutable {
        for (QJsonObject record : table.list(userId)) {
            const qint64 id = record.value(QStringLiteral("id")).toInteger();
            // toObject returns copies, so the changed ssh object has to be put back into
            // connections, and connections into the record, or the sealed values would stay there.
            QJsonObject connections = record.value(QStringLiteral("connections")).toObject();
            QJsonObject ssh = connections.value(QStringLiteral("ssh")).toObject();
            for (const QString &key : sealedKeys) {
                record.remove(key);
                ssh.remove(key);
            }
            // A record that had no connections must not gain an empty one from this.
            if (record.contains(QStringLiteral("connections"))) {
                connections.insert(QStringLiteral("ssh"), ssh);
                record.insert(QStringLiteral("connections"), connections);
            }
            table.replace(userId, id, record);
        }
    });
}

void registerRecordRoutes(CloudContext &context, const RecordFamily &family)
{
    using Method = QHttpServerRequest::Method;
    // The five handlers share one table object, and each keeps its own copy of the family, so the
    // caller's may go away. The context is held by reference and must outlive the server's routes.
    const auto table = std::make_shared<RecordTable>(context.db, family.tableName);
    const QString collection = QStringLiteral("/api") + family.path;
    const QString item = collection + QStringLiteral("/<arg>");

    context.http.route(collection, Method::Get, [&context, family, table](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            QJsonArray list;
            for (const QJsonObject &record : table->list(session.userId))
                list.append(presented(family, session.userId, record));
            // Shared records follow the account's own and are appended as the hook returns them,
            // without going through presented.
            if (family.shared) {
                for (const QJsonObject &record : family.shared(session.userId))
                    list.append(record);
            }
            return jsonListReply(list);
        });
    });

    context.http.route(collection, Method::Post, [&context, family, table](const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The cloud's keys are removed before the check and the size test, so both see exactly
            // what will be stored.
            const QJsonObject body = storable(family, jsonBody(request));
            if (family.check)
                family.check(session.userId, body);
            checkSize(*table, session.userId, body);
            const QJsonObject record = table->insert(session.userId, body);
            pushDataChanged(context, session, family.resource,
                            {{QStringLiteral("change"), QStringLiteral("created")}, {QStringLiteral("id"), record.value(QStringLiteral("id"))}});
            // The reply is built from the inserted record, not from the request, so it carries the
            // new id.
            return jsonReply(presented(family, session.userId, record), HttpStatus::Created);
        });
    });

    context.http.route(item, Method::Get, [&context, family, table](qint64 id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            // The account's own record wins if a shared one has the same id.
            const auto record = table->get(session.userId, id);
            if (record)
                return jsonReply(presented(family, session.userId, *record));
            // A record shared with the account reads as its list shows it.
            if (family.shared) {
                for (const QJsonObject &shared : family.shared(session.userId)) {
                    if (shared.value(QStringLiteral("id")).toInteger() == id)
                        return jsonReply(shared);
                }
            }
            notFound();
        });
    });

    context.http.route(item, Method::Put, [&context, family, table](qint64 id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            const QJsonObject body = storable(family, jsonBody(request));
            if (family.check)
                family.check(session.userId, body);
            // Passing the id matters for a nearly full list, where a record may be replaced by one
            // of similar size.
            checkSize(*table, session.userId, body, id);
            // Records from family.shared are not looked up here, so they cannot be changed through
            // this route. If nothing was replaced, the 404 comes before any event is sent.
            const auto record = table->replace(session.userId, id, body);
            if (!record)
                notFound();
            pushDataChanged(context, session, family.resource,
                            {{QStringLiteral("change"), QStringLiteral("updated")}, {QStringLiteral("id"), id}});
            return jsonReply(presented(family, session.userId, *record));
        });
    });

    context.http.route(item, Method::Delete, [&context, family, table](qint64 id, const QHttpServerRequest &request) {
        return respond([&] {
            const Session session = context.accounts.requireSession(request);
            bool removed = false;
            // The removal and the family's own clean-up share a transaction, so that one is not
            // kept without the other. The hook runs only if the account really had the record.
            context.db.transaction([&] {
                removed = table->remove(session.userId, id);
                if (removed && family.removing)
                    family.removing(session.userId, id);
            });
            if (!removed)
                notFound();
            // Sent after the transaction has ended, so a device that reads the list at once finds
            // the record gone.
            pushDataChanged(context, session, family.resource,
                            {{QStringLiteral("change"), QStringLiteral("deleted")}, {QStringLiteral("id"), id}});
            return jsonReply({});
        });
    });
}
