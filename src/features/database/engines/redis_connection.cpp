/*
 * Runs Redis commands over the native connection and presents numbered databases as schemas.
 * Statement text is split into words, rewritten as a JSON document and streamed by the base class.
 * The current database is remembered in _database, which starts from the connect value and follows
 * SELECT commands, so asking for the current schema needs no server call. The catalog is
 * synthetic: each database gets the same fixed table layout.
 */
#include "features/database/engines/redis_connection.h"

#include "core/errors.h"
#include "features/database/engines/catalog_rows.h"
#include "features/database/engines/redis_command.h"
#include "features/database/engines/uri_builder.h"
#include "features/database/native/dbnative_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace {

// A missing key counts as false, and only the word true, in any letter case, switches the flag on.
bool redisFlag(const ConnectValue &value, const QString &key)
{
    return value.getValue(key, QStringLiteral("false")).toLower() == QLatin1String("true");
}

} // namespace

QString RedisConnection::dsn(const ConnectValue &value)
{
    // Either key is enough to switch to the rediss scheme.
    const bool tls = redisFlag(value, QStringLiteral("tls")) || redisFlag(value, QStringLiteral("ssl"));
    const QString host = value.getHost().isEmpty() ? QStringLiteral("127.0.0.1") : value.getHost();
    return buildUri({tls ? QStringLiteral("rediss") : QStringLiteral("redis"), optionalUserInfo(value.user.trimmed(), value.password),
                     host, value.portOr(6379),
                     QLatin1Char('/') + QString::number(value.getIntValue(QStringLiteral("db"), 0)), {}});
}

QCoro::Task<std::unique_ptr<RedisConnection>> RedisConnection::open(ConnectValue value)
{
    const ImplConnection impl = co_await ImplConnection::open(DbNativeApi::kRedis, dsn(value));
    // The same number goes into the connection string and the remembered database, so both agree
    // before the first SELECT.
    co_return std::make_unique<RedisConnection>(impl, value.getIntValue(QStringLiteral("db"), 0));
}

std::unique_ptr<QueryStream> RedisConnection::queryStream(const QString &text, std::optional<int>, RowsWanted rows)
{
    const std::unique_ptr<sql::SQLDefiner> definer = parser(text);
    std::unique_ptr<QueryStream> inner = queryStreamInternal(definer->trimDelimiter(text), rows);
    if (!definer->changeSchema())
        return inner;
    // The callback uses this connection, so the connection must outlive the returned stream.
    return std::make_unique<FinishingQueryStream>(std::move(inner), [this]() -> QCoro::Task<> { co_await getCurrentSchema(); });
}

std::unique_ptr<QueryStream> RedisConnection::queryStreamInternal(const QString &text, RowsWanted rows)
{
    QStringList words;
    // A split error is handed back inside a stream, so callers meet it where they handle other
    // query failures instead of at this call.
    try {
        words = splitRedisCommand(text);
    } catch (...) {
        return std::make_unique<FailedQueryStream>(std::current_exception());
    }
    std::unique_ptr<QueryStream> stream = DbNativeConnection::queryStreamInternal(redisCommandDocument(words), rows);
    // Only the exact form SELECT n is followed, in any letter case. Other commands, and a SELECT
    // with a negative or non-numeric argument, still go to the server but leave _database alone.
    if (words.first().compare(QLatin1String("SELECT"), Qt::CaseInsensitive) != 0 || words.size() != 2)
        return stream;
    const std::optional<qint64> number = parseIntText(words.at(1));
    if (!number || *number < 0)
        return stream;
    // The number is recorded in the finishing step rather than here, because at this point the
    // command has not yet been read to its end.
    return std::make_unique<FinishingQueryStream>(std::move(stream), [this, database = *number]() -> QCoro::Task<> {
        _database = database;
        co_return;
    });
}

QCoro::Task<QString> RedisConnection::version()
{
    const BaseQueryResult result = co_await query(QStringLiteral("INFO server"));
    if (result.rows.isEmpty())
        co_return QString();
    const QString raw = result.rows.first().getString(QStringLiteral("result")).value_or(QString());
    if (raw.isEmpty())
        co_return QString();
    QString info = raw;
    // The result may be a JSON string literal. Qt parses only arrays and objects at the top level,
    // so the text is wrapped in brackets first; if that does not yield exactly one string, the raw
    // text is searched as it is.
    const QJsonDocument decoded = QJsonDocument::fromJson(("[" + raw + "]").toUtf8());
    if (decoded.isArray() && decoded.array().size() == 1 && decoded.array().first().isString())
        info = decoded.array().first().toString();
    for (const QString &line : info.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        const QString trimmed = line.trimmed();
        // The prefix is 14 characters long, so redis_version:7.0.1 gives 7.0.1.
        if (trimmed.startsWith(QLatin1String("redis_version:")))
            co_return trimmed.mid(14).trimmed();
    }
    co_return QString();
}

QCoro::Task<QList<DatabaseRef>> RedisConnection::schemas()
{
    // This count stands whenever the server refuses the command or its answer holds no number of
    // at least 1.
    int count = 16;
    try {
        const BaseQueryResult result = co_await query(QStringLiteral("CONFIG GET databases"));
        const QString raw = result.rows.isEmpty() ? QString()
                                                  : result.rows.first().getString(QStringLiteral("result")).value_or(QString());
        // Both reply shapes are accepted: an object such as {"databases":"16"} and a flat list
        // such as ["databases","16"], where the value is the second element. The value itself may
        // be a string or a number.
        const QJsonDocument decoded = QJsonDocument::fromJson(raw.toUtf8());
        QJsonValue value;
        if (decoded.isObject())
            value = decoded.object().value(QStringLiteral("databases"));
        else if (decoded.isArray() && decoded.array().size() >= 2)
            value = decoded.array().at(1);
        const QString text = value.isString() ? value.toString() : value.isDouble() ? QString::number(value.toInteger()) : QString();
        const std::optional<qint64> parsed = parseIntText(text);
        if (parsed && *parsed >= 1)
            count = static_cast<int>(*parsed);
    } catch (...) {
    }
    QList<DatabaseRef> refs;
    // Database numbers start at 0, so a count of 16 gives 0 to 15.
    for (int i = 0; i < count; ++i)
        refs.append(DatabaseMode{QString::number(i)});
    co_return refs;
}

QCoro::Task<QList<MetaDataNode>> RedisConnection::metadata()
{
    const QList<DatabaseRef> databases = co_await schemas();
    QList<MetaDataNode> tree;
    for (const DatabaseRef &ref : databases) {
        // These columns are fixed descriptions; no keys are read to build the tree.
        const QList<MetaDataNode> columns{
            MetaDataNode::leaf(MetaType::column, QStringLiteral("key"), QStringLiteral("string")),
            MetaDataNode::leaf(MetaType::column, QStringLiteral("type"), QStringLiteral("string")),
            MetaDataNode::leaf(MetaType::column, QStringLiteral("ttl"), QStringLiteral("integer")),
            MetaDataNode::leaf(MetaType::column, QStringLiteral("memory"), QStringLiteral("integer")),
            MetaDataNode::leaf(MetaType::column, QStringLiteral("value"), QStringLiteral("json")),
        };
        tree.append(MetaDataNode::parent(MetaType::database, databaseOf(ref),
                                         {MetaDataNode::parent(MetaType::table, QStringLiteral("keys"), columns)}));
    }
    co_return tree;
}

QCoro::Task<std::optional<DatabaseRef>> RedisConnection::getCurrentSchema()
{
    co_return DatabaseRef(DatabaseMode{QString::number(_database)});
}

QCoro::Task<> RedisConnection::setCurrentSchema(DatabaseRef ref)
{
    // A reference that is not a non-negative number is ignored without an error, and the current
    // database stays as it was.
    const std::optional<qint64> number = parseIntText(databaseOf(ref).trimmed());
    if (!number || *number < 0)
        co_return;
    co_await query(QStringLiteral("SELECT ") + QString::number(*number));
    // Reached only when the query did not throw, so a failed SELECT leaves the old number in
    // place.
    _database = *number;
}

