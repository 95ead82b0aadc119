/*
 * Runs MongoDB shell statements through the native database layer and presents databases and
 * collections as the same tree the SQL engines build. Each statement is packed into a small JSON
 * document together with the name of the database it should run on. That name lives in the
 * connection object, so switching databases changes a member and sends nothing to the server.
 * Listing the tree asks for the databases first and then for the collections of each one in turn.
 */
#include "features/database/engines/mongo_connection.h"

#include "core/errors.h"
#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/uri_builder.h"
#include "features/database/native/dbnative_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// A missing key counts as false, and so does any text other than "true" in whatever case; "1" or
// "yes" does not switch the flag on.
bool mongoFlag(const ConnectValue &value, const QString &key)
{
    return value.getValue(key, QStringLiteral("false")).toLower() == QLatin1String("true");
}

} // namespace

QString MongoConnection::databaseName(const ConnectValue &value)
{
    // The default covers a missing setting; the check below covers one that is present but blank.
    const QString database = value.getValue(QStringLiteral("database"), QStringLiteral("test")).trimmed();
    return database.isEmpty() ? QStringLiteral("test") : database;
}

QString MongoConnection::dsn(const ConnectValue &value)
{
    QList<QPair<QString, QString>> query;
    const QString authSource = value.getValue(QStringLiteral("authSource"), QString()).trimmed();
    if (!authSource.isEmpty())
        query.append({QStringLiteral("authSource"), authSource});
    // Either setting is enough, and both are written as the one option "tls", so it appears once
    // even when both are on.
    if (mongoFlag(value, QStringLiteral("tls")) || mongoFlag(value, QStringLiteral("ssl")))
        query.append({QStringLiteral("tls"), QStringLiteral("true")});
    // On unless the profile says otherwise. Any other value leaves the option out instead of
    // writing it as false.
    if (value.getValue(QStringLiteral("directConnection"), QStringLiteral("true")).trimmed().toLower() == QLatin1String("true"))
        query.append({QStringLiteral("directConnection"), QStringLiteral("true")});
    const QString host = value.getHost().isEmpty() ? QStringLiteral("127.0.0.1") : value.getHost();
    return buildUri({QStringLiteral("mongodb"), optionalUserInfo(value.user.trimmed(), value.password), host,
                     value.portOr(27017), QLatin1Char('/') + databaseName(value), query});
}

QString MongoConnection::shellDocument(const QString &text, const QString &database)
{
    // Written by hand: "shell" must come before "db".
    const auto quoted = [](const QString &value) {
        // QJsonDocument takes only an array or object at its top, so the string is wrapped in an
        // array and the two brackets are cut off again. This leaves the quotes and escapes of a
        // valid JSON string.
        const QByteArray json = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
        return QString::fromUtf8(json.mid(1, json.size() - 2));
    };
    // A QJsonObject would sort its keys and put "db" first. For "show dbs" on "test" the result is
    // {"shell":"show dbs","db":"test"}.
    return QStringLiteral("{\"shell\":") + quoted(text) + QStringLiteral(",\"db\":") + quoted(database) + QLatin1Char('}');
}

QCoro::Task<std::unique_ptr<MongoConnection>> MongoConnection::open(ConnectValue value)
{
    const ImplConnection impl = co_await ImplConnection::open(DbNativeApi::kMongodb, dsn(value));
    // The same databaseName() call fills the path in dsn(), so the member starts out equal to the
    // database in the URI.
    co_return std::make_unique<MongoConnection>(impl, databaseName(value));
}

// The limit is unnamed and has no effect here; only the wanted rows are passed on.
std::unique_ptr<QueryStream> MongoConnection::queryStream(const QString &text, std::optional<int>, RowsWanted rows)
{
    const std::unique_ptr<sql::SQLDefiner> definer = parser(text);
    std::unique_ptr<QueryStream> inner =
        DbNativeConnection::queryStreamInternal(shellDocument(definer->trimDelimiter(text), _database), rows);
    if (!definer->changeSchema())
        return inner;
    // The callback captures this, so the connection must outlive the returned stream.
    return std::make_unique<FinishingQueryStream>(std::move(inner), [this]() -> QCoro::Task<> { co_await getCurrentSchema(); });
}

QCoro::Task<QString> MongoConnection::version()
{
    const BaseQueryResult result = co_await query(QStringLiteral("db.version()"));
    if (result.rows.isEmpty())
        co_return QString();
    co_return result.rows.first().getString(QStringLiteral("version")).value_or(QString());
}

QCoro::Task<QList<DatabaseRef>> MongoConnection::schemas()
{
    const BaseQueryResult result = co_await query(QStringLiteral("show dbs"));
    QList<DatabaseRef> refs;
    for (const QueryResultRow &row : result.rows)
        refs.append(DatabaseMode{row.getString(QStringLiteral("name")).value_or(QString())});
    co_return refs;
}

QCoro::Task<BaseQueryResult> MongoConnection::queryOnDb(QString database)
{
    // Bypasses queryStream() so that the given database can stand in for _database, which stays
    // unchanged while the tree is read.
    const QString statement = parser(QStringLiteral("db.getCollectionNames()"))->trimDelimiter(QStringLiteral("db.getCollectionNames()"));
    const std::unique_ptr<QueryStream> stream = DbNativeConnection::queryStreamInternal(shellDocument(statement, database), RowsWanted::some);
    co_return co_await collectQueryStream(*stream, std::nullopt);
}

QCoro::Task<QList<MetaDataNode>> MongoConnection::metadata()
{
    const QList<DatabaseRef> databases = co_await schemas();
    QList<MetaDataNode> tree;
    for (const DatabaseRef &ref : databases) {
        MetaDataNode node = MetaDataNode::parent(MetaType::database, databaseOf(ref));
        std::optional<BaseQueryResult> collections;
        try {
            // A database whose collections cannot be listed stays in the tree without children,
            // and the loop goes on to the next one.
            collections = co_await queryOnDb(databaseOf(ref));
        } catch (...) {
        }
        if (collections) {
            for (const QueryResultRow &row : collections->rows) {
                const QString name = row.getString(QStringLiteral("name")).value_or(QString());
                if (!name.isEmpty())
                    node.children->append(MetaDataNode::parent(MetaType::table, name));
            }
        }
        tree.append(node);
    }
    co_return tree;
}

QCoro::Task<std::optional<DatabaseRef>> MongoConnection::getCurrentSchema()
{
    co_return DatabaseRef(DatabaseMode{_database});
}

QCoro::Task<> MongoConnection::setCurrentSchema(DatabaseRef ref)
{
    // A blank name leaves the current database in place. Otherwise the next queryStream() call
    // puts the new name into its document.
    if (!databaseOf(ref).trimmed().isEmpty())
        _database = databaseOf(ref);
    co_return;
}

