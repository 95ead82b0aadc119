// MongoDB over libmongoc: shell statements (mongo_shell) run against the handle's current
// database, which "use" changes.
#include "engine_factories.h"

#include "mongo_shell.h"
#include "result_writer.h"

#include <mongoc/mongoc.h>

// bson_t is declared over-aligned; holding pointers to it in templates only drops that
// attribute from the pointee, which changes nothing for a pointer.
#pragma GCC diagnostic ignored "-Wignored-attributes"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <mutex>

namespace dbnative {
namespace {

// Documents read before the header: its columns are the union of their top-level keys.
constexpr size_t kHeaderSample = 1000;

struct BsonDeleter {
    void operator()(bson_t *doc) const { bson_destroy(doc); }
};
using BsonPtr = std::unique_ptr<bson_t, BsonDeleter>;

// Takes the place of the driver's default log output. Lower levels are more severe in libmongoc,
// so the <= test keeps errors, criticals and warnings and drops messages, info, debug and trace.
void logToStderr(mongoc_log_level_t level, const char *domain, const char *message, void *)
{
    if (level <= MONGOC_LOG_LEVEL_WARNING)
        std::fprintf(stderr, "mongoc %s: %s\n", domain, message);
}

// Reads extended JSON, so text from the shell reader such as {"$numberLong":"5"} becomes a typed
// 64-bit value instead of a nested document. Malformed text ends in an EngineError, so the
// returned pointer is never null.
BsonPtr parseJson(const std::string &json)
{
    bson_error_t error;
    bson_t *doc = bson_new_from_json(reinterpret_cast<const uint8_t *>(json.data()), static_cast<ssize_t>(json.size()), &error);
    if (!doc)
        throw EngineError(std::string("Bad document: ") + error.message);
    return BsonPtr(doc);
}

// An argument that is an object, or an array wrapped as {"v": [...]}.
BsonPtr documentArgument(const ShellCall &call, size_t index, bool required = false)
{
    if (index >= call.args.size()) {
        if (required)
            throw EngineError(call.name + " needs more arguments.");
        // A missing optional argument becomes an empty document, which callers can append to or
        // use as a filter that matches everything.
        return BsonPtr(bson_new());
    }
    const std::string &arg = call.args[index];
    // The shell reader emits arguments without leading blanks, so the first character is enough to
    // tell an object from an array, a string or a number.
    if (arg.empty() || arg[0] != '{')
        throw EngineError("Argument " + std::to_string(index + 1) + " of " + call.name + " must be a document.");
    return parseJson(arg);
}

// BSON stores an array as a document with the keys "0", "1" and so on. The text is parsed inside a
// one-field document, the array's bytes are located there, and a copy is returned, because data
// points into the wrapper that is released on return.
BsonPtr arrayArgument(const ShellCall &call, size_t index)
{
    if (index >= call.args.size() || call.args[index].empty() || call.args[index][0] != '[')
        throw EngineError("Argument " + std::to_string(index + 1) + " of " + call.name + " must be an array.");
    BsonPtr wrapped = parseJson("{\"v\":" + call.args[index] + "}");
    bson_iter_t iter;
    bson_iter_init_find(&iter, wrapped.get(), "v");
    uint32_t length = 0;
    const uint8_t *data = nullptr;
    bson_iter_array(&iter, &length, &data);
    return BsonPtr(bson_new_from_data(data, length));
}

// Parses the argument as a field value so that the JSON reader undoes the string escapes. An
// absent argument is replaced by null, which fails the same type test as a number or a document.
std::string textArgument(const ShellCall &call, size_t index)
{
    BsonPtr wrapped = parseJson("{\"v\":" + (index < call.args.size() ? call.args[index] : std::string("null")) + "}");
    bson_iter_t iter;
    if (!bson_iter_init_find(&iter, wrapped.get(), "v") || !BSON_ITER_HOLDS_UTF8(&iter))
        throw EngineError("Argument " + std::to_string(index + 1) + " of " + call.name + " must be a text.");
    return bson_iter_utf8(&iter, nullptr);
}

// Reads the first argument of a modifier such as limit or skip. Typed and plain forms both work,
// 20 and {"$numberLong":"20"} giving 20, and a fraction is cut off, so 2.7 gives 2.
int64_t numberArgument(const ShellCall &call)
{
    BsonPtr wrapped = parseJson("{\"v\":" + (call.args.empty() ? std::string("null") : call.args[0]) + "}");
    bson_iter_t iter;
    if (!bson_iter_init_find(&iter, wrapped.get(), "v") || !BSON_ITER_HOLDS_NUMBER(&iter))
        throw EngineError(call.name + " takes a number.");
    return bson_iter_as_int64(&iter);
}

std::string jsonOf(const bson_iter_t &iter)
{
    // A value alone: wrap it in a one-field document and cut the field away.
    bson_t holder = BSON_INITIALIZER;
    bson_append_value(&holder, "v", 1, bson_iter_value(const_cast<bson_iter_t *>(&iter)));
    size_t length = 0;
    char *json = bson_as_relaxed_extended_json(&holder, &length);
    bson_destroy(&holder);
    std::string text(json ? json : "");
    bson_free(json);
    // The serializer writes { "v" : 5 }, so the first colon is the field's own, at index 6, and
    // the value starts two characters later. Of the 11 characters, 11 - 6 - 4 = 1 is kept, which
    // also drops the closing blank and brace.
    const size_t colon = text.find(':');
    if (colon != std::string::npos && text.size() >= colon + 3)
        text = text.substr(colon + 2, text.size() - colon - 4);
    return text;
}

// Types without a case of their own, such as arrays, nested documents and regular expressions, end
// up as JSON text through jsonOf.
Cell mongoCell(const bson_iter_t &iter)
{
    switch (bson_iter_type(&iter)) {
    case BSON_TYPE_NULL: case BSON_TYPE_UNDEFINED:
        return Cell::null();
    case BSON_TYPE_INT32:
        return Cell::signedInt(bson_iter_int32(&iter));
    case BSON_TYPE_INT64:
        return Cell::signedInt(bson_iter_int64(&iter));
    case BSON_TYPE_DOUBLE:
        return Cell::number(bson_iter_double(&iter));
    case BSON_TYPE_BOOL:
        return Cell::text(bson_iter_bool(&iter) ? "true" : "false");
    case BSON_TYPE_UTF8: {
        uint32_t length = 0;
        const char *text = bson_iter_utf8(&iter, &length);
        return Cell::text(std::string(text, length));
    }
    // BSON dates count milliseconds from the Unix epoch as a signed number, and that count is
    // stored unchanged: 1000 is one second after the epoch, -1000 one second before it.
    case BSON_TYPE_DATE_TIME: {
        Cell cell;
        cell.type = DBNATIVE_QUERY_VALUE_DATETIME;
        cell.integer = bson_iter_date_time(&iter);
        return cell;
    }
    case BSON_TYPE_OID: {
        char hex[25];
        bson_oid_to_string(bson_iter_oid(&iter), hex);
        return Cell::text(hex);
    }
    case BSON_TYPE_BINARY: {
        bson_subtype_t subtype;
        uint32_t length = 0;
        const uint8_t *data = nullptr;
        bson_iter_binary(&iter, &subtype, &length, &data);
        return Cell::blob(std::string(reinterpret_cast<const char *>(data), length));
    }
    default:
        return Cell::text(jsonOf(iter));
    }
}

// writeDocuments calls this only when it adds a column, so the first value seen decides the type
// and later values of another type don't change it. A key that is null in its first document
// therefore gets the CHAR type.
int32_t mongoColumnType(bson_type_t type)
{
    switch (type) {
    case BSON_TYPE_INT32: case BSON_TYPE_INT64: case BSON_TYPE_DOUBLE: case BSON_TYPE_DECIMAL128:
        return DBNATIVE_COLUMN_NUMBER;
    case BSON_TYPE_DATE_TIME: case BSON_TYPE_TIMESTAMP:
        return DBNATIVE_COLUMN_TIME;
    case BSON_TYPE_BINARY:
        return DBNATIVE_COLUMN_BLOB;
    case BSON_TYPE_DOCUMENT: case BSON_TYPE_ARRAY:
        return DBNATIVE_COLUMN_JSON;
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

// Streams documents as rows. The header's columns are the union of the top-level keys of
// the first kHeaderSample documents, in order of appearance; keys first seen later are left out.
void writeDocuments(const std::function<const bson_t *()> &next, ResultWriter &out)
{
    std::vector<BsonPtr> sample;
    std::vector<Column> columns;
    std::map<std::string, size_t> positions;
    auto addKeys = [&](const bson_t *doc) {
        bson_iter_t iter;
        if (!bson_iter_init(&iter, doc))
            return;
        while (bson_iter_next(&iter)) {
            const std::string key = bson_iter_key(&iter);
            // emplace does nothing when the key is already known, so the position and type from
            // its first appearance stay. For {a, b} followed by {b, c} the columns are a, b, c at
            // positions 0, 1, 2.
            if (positions.emplace(key, columns.size()).second)
                columns.push_back({key, mongoColumnType(bson_iter_type(&iter))});
        }
    };
    const bson_t *doc = nullptr;
    // The size test comes before next(), so no document is fetched and then dropped once the
    // sample is full.
    while (sample.size() < kHeaderSample && (doc = next())) {
        addKeys(doc);
        // A cursor may reuse the document's memory on its next step, so the sample needs copies of
        // its own.
        sample.emplace_back(bson_copy(doc));
    }
    // A false result from header, or from row further down, ends the streaming at once and leaves
    // the remaining documents unread.
    if (!out.header(columns, 0))
        return;
    auto writeRow = [&](const bson_t *row) {
        std::vector<Cell> cells(columns.size());
        bson_iter_t iter;
        if (bson_iter_init(&iter, row)) {
            while (bson_iter_next(&iter)) {
                const auto found = positions.find(bson_iter_key(&iter));
                if (found != positions.end())
                    cells[found->second] = mongoCell(iter);
            }
        }
        return out.row(std::move(cells));
    };
    for (const BsonPtr &row : sample)
        if (!writeRow(row.get()))
            return;
    // A short sample means next() has already returned null, so it isn't called again. With 3
    // documents the work ends here; with 1000 or more the loop below goes on reading and writes
    // each document without copying it.
    if (sample.size() < kHeaderSample)
        return;
    while ((doc = next()))
        if (!writeRow(doc))
            return;
}

// Acts as a source that yields the document once and then null, so a command reply becomes a
// single row with its top-level keys as columns. The document stays the caller's to destroy.
void writeDocument(const bson_t *doc, ResultWriter &out)
{
    bool given = false;
    writeDocuments([&]() -> const bson_t * {
        if (given)
            return nullptr;
        given = true;
        return doc;
    }, out);
}

void writeCursor(mongoc_cursor_t *cursor, ResultWriter &out)
{
    writeDocuments([cursor]() -> const bson_t * {
        const bson_t *doc = nullptr;
        if (mongoc_cursor_next(cursor, &doc))
            return doc;
        // mongoc_cursor_next returns false both at the end of the data and on failure, so the
        // error has to be asked for separately; otherwise a broken read would look like a shorter
        // result.
        bson_error_t error;
        if (mongoc_cursor_error(cursor, &error))
            throw EngineError(error.message);
        return nullptr;
    }, out);
    mongoc_cursor_destroy(cursor);
}

// Runs shell statements on one driver client. run parses the text, settles the database and hands
// over to show, databaseCall or collectionCall; these turn their outcomes into BSON documents,
// which become rows through writeDocuments, and report failures as EngineError. Between statements
// it keeps the client, which it owns, and the current database name. A mongoc_client_t isn't
// thread-safe and no lock is taken here, so statements on one engine must not overlap.
class MongoEngine : public Engine {
public:
    MongoEngine(mongoc_client_t *client, std::string database) : _client(client), _database(std::move(database)) {}
    ~MongoEngine() override { mongoc_client_destroy(_client); }

    void run(const std::string &text, bool, ResultWriter &out) override
    {
        // The connection's own statements come as {"shell": text, "db": name}: they run in
        // that database without moving the current one.
        std::string shell = text;
        std::optional<std::string> database;
        const size_t first = text.find_first_not_of(" \t\r\n");
        // Shell statements start with db, show or use, so a leading brace can only mean the
        // wrapped form.
        if (first != std::string::npos && text[first] == '{') {
            BsonPtr document = parseJson(text);
            bson_iter_t iter;
            if (!bson_iter_init_find(&iter, document.get(), "shell") || !BSON_ITER_HOLDS_UTF8(&iter))
                throw EngineError("The shell document has no \"shell\" text.");
            shell = bson_iter_utf8(&iter, nullptr);
            // The search restarts from the top of the document, so shell and db may come in either
            // order; a db that isn't text is ignored.
            if (bson_iter_init_find(&iter, document.get(), "db") && BSON_ITER_HOLDS_UTF8(&iter))
                database = bson_iter_utf8(&iter, nullptr);
        }
        ShellStatement statement = parseShellStatement(shell);
        // A database named in the statement itself wins: with "db" set to "sales" and the text
        // db.getSiblingDB("stock").items.find(), the query goes to stock.
        if (database && !statement.database)
            statement.database = database;
        switch (statement.kind) {
        case ShellStatement::Kind::Use: {
            // Only the name is stored and no server call is made, so a database that doesn't exist
            // yet is accepted; MongoDB creates it on the first write.
            _database = statement.word;
            bson_t reply = BSON_INITIALIZER;
            BSON_APPEND_UTF8(&reply, "result", ("switched to db " + _database).c_str());
            writeDocument(&reply, out);
            bson_destroy(&reply);
            return;
        }
        case ShellStatement::Kind::Show:
            show(statement.word, statement.database.value_or(_database), out);
            return;
        case ShellStatement::Kind::Database:
            databaseCall(statement.database.value_or(_database), statement.calls, out);
            return;
        case ShellStatement::Kind::Collection:
            collectionCall(statement.database.value_or(_database), statement.collection, statement.calls, out);
            return;
        }
    }

    bool interrupt() override { return false; }

private:
    void command(const std::string &database, const bson_t *command, ResultWriter &out)
    {
        bson_t reply;
        bson_error_t error;
        const bool ok = mongoc_client_command_simple(_client, database.c_str(), command, nullptr, &reply, &error);
        if (!ok) {
            // The driver initializes reply even when the command fails, so it has to be destroyed
            // on this path as well.
            bson_destroy(&reply);
            throw EngineError(error.message);
        }
        writeDocument(&reply, out);
        bson_destroy(&reply);
    }

    BsonPtr commandReply(const std::string &database, const bson_t *command)
    {
        BsonPtr reply(bson_new());
        bson_error_t error;
        if (!mongoc_client_command_simple(_client, database.c_str(), command, nullptr, reply.get(), &error))
            throw EngineError(error.message);
        return reply;
    }

    void show(const std::string &what, const std::string &database, ResultWriter &out)
    {
        if (what == "dbs" || what == "databases") {
            BsonPtr listDatabases(BCON_NEW("listDatabases", BCON_INT32(1)));
            BsonPtr reply = commandReply("admin", listDatabases.get());
            bson_iter_t iter, databases;
            std::vector<BsonPtr> rows;
            // The reply holds an array with one document per database. Each is copied into a row
            // of its own, so that its keys become columns instead of the whole array landing in
            // one cell as JSON.
            if (bson_iter_init_find(&iter, reply.get(), "databases") && bson_iter_recurse(&iter, &databases)) {
                while (bson_iter_next(&databases)) {
                    uint32_t length = 0;
                    const uint8_t *data = nullptr;
                    bson_iter_document(&databases, &length, &data);
                    rows.emplace_back(bson_new_from_data(data, length));
                }
            }
            writeList(rows, out);
            return;
        }
        if (what == "collections" || what == "tables") {
            collectionNames(database, out);
            return;
        }
        throw EngineError("show " + what + " is not supported.");
    }

    // Replays a prepared list. The index lives outside the lambda, so successive calls give
    // successive rows and then null. Only pointers are handed out, so rows must stay alive until
    // this returns.
    static void writeList(const std::vector<BsonPtr> &rows, ResultWriter &out)
    {
        size_t at = 0;
        writeDocuments([&]() -> const bson_t * { return at < rows.size() ? rows[at++].get() : nullptr; }, out);
    }

    void collectionNames(const std::string &database, ResultWriter &out)
    {
        mongoc_database_t *db = mongoc_client_get_database(_client, database.c_str());
        bson_error_t error;
        char **names = mongoc_database_get_collection_names_with_opts(db, nullptr, &error);
        mongoc_database_destroy(db);
        if (!names)
            throw EngineError(error.message);
        std::vector<BsonPtr> rows;
        for (char **name = names; *name; ++name)
            rows.emplace_back(BCON_NEW("name", BCON_UTF8(*name)));
        bson_strfreev(names);
        // An empty list has no document to take keys from, so its header would have no columns.
        // Writing the header by hand keeps the name column for a database without collections.
        if (rows.empty()) {
            out.header({{"name", DBNATIVE_COLUMN_CHAR}}, 0);
            return;
        }
        writeList(rows, out);
    }

    void databaseCall(const std::string &database, const std::vector<ShellCall> &calls, ResultWriter &out)
    {
        const ShellCall &call = calls.front();
        if (calls.size() > 1)
            throw EngineError(call.name + " cannot be chained.");
        if (call.name == "version") {
            BsonPtr buildInfo(BCON_NEW("buildInfo", BCON_INT32(1)));
            BsonPtr reply = commandReply("admin", buildInfo.get());
            bson_iter_t iter;
            std::string version;
            if (bson_iter_init_find(&iter, reply.get(), "version") && BSON_ITER_HOLDS_UTF8(&iter))
                version = bson_iter_utf8(&iter, nullptr);
            BsonPtr row(BCON_NEW("version", BCON_UTF8(version.c_str())));
            writeDocument(row.get(), out);
        } else if (call.name == "getCollectionNames") {
            collectionNames(database, out);
        } else if (call.name == "getName") {
            BsonPtr row(BCON_NEW("name", BCON_UTF8(database.c_str())));
            writeDocument(row.get(), out);
        } else if (call.name == "stats") {
            BsonPtr stats(BCON_NEW("dbStats", BCON_INT32(1)));
            command(database, stats.get(), out);
        } else if (call.name == "runCommand") {
            command(database, documentArgument(call, 0, true).get(), out);
        } else if (call.name == "adminCommand") {
            command("admin", documentArgument(call, 0, true).get(), out);
        } else if (call.name == "dropDatabase") {
            BsonPtr drop(BCON_NEW("dropDatabase", BCON_INT32(1)));
            command(database, drop.get(), out);
        } else if (call.name == "createCollection") {
            // The server takes the first key as the command's name, so create must lead and the
            // options follow it: createCollection("log", {capped: true, size: 4096}) sends
            // {create: "log", capped: true, size: 4096}.
            BsonPtr create(BCON_NEW("create", BCON_UTF8(textArgument(call, 0).c_str())));
            BsonPtr options = documentArgument(call, 1);
            bson_concat(create.get(), options.get());
            command(database, create.get(), out);
        } else {
            throw EngineError("db." + call.name + " is not supported.");
        }
    }

    void collectionCall(const std::string &database, const std::string &name, const std::vector<ShellCall> &calls,
                        ResultWriter &out)
    {
        mongoc_collection_t *collection = mongoc_client_get_collection(_client, database.c_str(), name.c_str());
        // The collection handle is a plain driver pointer, so it is destroyed by hand on both ways
        // out, and the exception then carries on to the caller.
        try {
            runOnCollection(collection, calls, out);
        } catch (...) {
            mongoc_collection_destroy(collection);
            throw;
        }
        mongoc_collection_destroy(collection);
    }

    void runOnCollection(mongoc_collection_t *collection, const std::vector<ShellCall> &calls, ResultWriter &out)
    {
        const ShellCall &call = calls.front();
        const std::string &method = call.name;
        bson_error_t error;
        auto onlyOne = [&] {
            if (calls.size() > 1)
                throw EngineError(method + " cannot be chained.");
        };
        if (method == "find" || method == "findOne") {
            BsonPtr filter = documentArgument(call, 0);
            BsonPtr options(bson_new());
            if (call.args.size() > 1)
                BSON_APPEND_DOCUMENT(options.get(), "projection", documentArgument(call, 1).get());
            if (method == "findOne") {
                onlyOne();
                // findOne is a find with a limit of one, so it shares the cursor path below, and
                // no match gives no rows rather than an error.
                BSON_APPEND_INT64(options.get(), "limit", 1);
            }
            // Modifiers are gathered into the options before the query is sent, so their order in
            // the text doesn't matter: find().limit(5).sort({a: 1}) sorts first and then takes
            // five. toArray and pretty are accepted and change nothing.
            for (size_t i = 1; i < calls.size(); ++i) {
                const ShellCall &modifier = calls[i];
                if (modifier.name == "limit")
                    BSON_APPEND_INT64(options.get(), "limit", numberArgument(modifier));
                else if (modifier.name == "skip")
                    BSON_APPEND_INT64(options.get(), "skip", numberArgument(modifier));
                else if (modifier.name == "sort")
                    BSON_APPEND_DOCUMENT(options.get(), "sort", documentArgument(modifier, 0, true).get());
                else if (modifier.name == "projection")
                    BSON_APPEND_DOCUMENT(options.get(), "projection", documentArgument(modifier, 0, true).get());
                else if (modifier.name != "toArray" && modifier.name != "pretty")
                    throw EngineError(modifier.name + " is not supported after find.");
            }
            writeCursor(mongoc_collection_find_with_opts(collection, filter.get(), options.get(), nullptr), out);
            return;
        }
        // The methods below take a single call, so aggregate([...]).limit(5) is refused instead of
        // quietly losing its limit.
        onlyOne();
        if (method == "aggregate") {
            BsonPtr pipeline = arrayArgument(call, 0);
            writeCursor(mongoc_collection_aggregate(collection, MONGOC_QUERY_NONE, pipeline.get(), nullptr, nullptr), out);
        } else if (method == "countDocuments" || method == "count") {
            BsonPtr filter = documentArgument(call, 0);
            const int64_t count = mongoc_collection_count_documents(collection, filter.get(), nullptr, nullptr, nullptr, &error);
            // The driver signals failure with -1, which can't be mistaken for a count; zero is a
            // valid answer.
            if (count < 0)
                throw EngineError(error.message);
            BsonPtr row(BCON_NEW("count", BCON_INT64(count)));
            writeDocument(row.get(), out);
        } else if (method == "estimatedDocumentCount") {
            const int64_t count = mongoc_collection_estimated_document_count(collection, nullptr, nullptr, nullptr, &error);
            if (count < 0)
                throw EngineError(error.message);
            BsonPtr row(BCON_NEW("count", BCON_INT64(count)));
            writeDocument(row.get(), out);
        } else if (method == "insertOne") {
            BsonPtr doc = documentArgument(call, 0, true);
            // An _id is made here when the document has none, and bson_concat appends the other
            // fields after it, so {a: 1} is sent as {_id: ..., a: 1} with _id in front. A given
            // _id is left alone.
            if (!bson_has_field(doc.get(), "_id")) {
                bson_oid_t oid;
                bson_oid_init(&oid, nullptr);
                BsonPtr withId(BCON_NEW("_id", BCON_OID(&oid)));
                bson_concat(withId.get(), doc.get());
                doc = std::move(withId);
            }
            // error is passed by reference and read inside writeReply, after the insert has filled
            // it, so the order in which the arguments are evaluated doesn't matter.
            writeReply(mongoc_collection_insert_one(collection, doc.get(), nullptr, nullptr, &error), error, out);
        } else if (method == "insertMany") {
            BsonPtr array = arrayArgument(call, 0);
            std::vector<BsonPtr> docs;
            bson_iter_t iter;
            bson_iter_init(&iter, array.get());
            while (bson_iter_next(&iter)) {
                // The whole array is checked before the insert is sent, so one wrong element means
                // that nothing is written.
                if (!BSON_ITER_HOLDS_DOCUMENT(&iter))
                    throw EngineError("insertMany takes an array of documents.");
                uint32_t length = 0;
                const uint8_t *data = nullptr;
                bson_iter_document(&iter, &length, &data);
                docs.emplace_back(bson_new_from_data(data, length));
            }
            std::vector<const bson_t *> pointers;
            for (const BsonPtr &doc : docs)
                pointers.push_back(doc.get());
            bson_t reply;
            const bool ok = mongoc_collection_insert_many(collection, pointers.data(), pointers.size(), nullptr, &reply, &error);
            finishReply(ok, &reply, error, out);
        } else if (method == "updateOne" || method == "updateMany" || method == "replaceOne") {
            BsonPtr filter = documentArgument(call, 0, true);
            BsonPtr update = documentArgument(call, 1, true);
            BsonPtr options = documentArgument(call, 2);
            bson_t reply;
            const bool ok = method == "updateOne"
                ? mongoc_collection_update_one(collection, filter.get(), update.get(), options.get(), &reply, &error)
                : method == "updateMany"
                ? mongoc_collection_update_many(collection, filter.get(), update.get(), options.get(), &reply, &error)
                : mongoc_collection_replace_one(collection, filter.get(), update.get(), options.get(), &reply, &error);
            finishReply(ok, &reply, error, out);
        } else if (method == "deleteOne" || method == "deleteMany" || method == "remove") {
            // remove shares the path of deleteMany: within this branch, whatever isn't deleteOne
            // deletes each match of the filter.
            BsonPtr filter = documentArgument(call, 0);
            bson_t reply;
            const bool ok = method == "deleteOne"
                ? mongoc_collection_delete_one(collection, filter.get(), nullptr, &reply, &error)
                : mongoc_collection_delete_many(collection, filter.get(), nullptr, &reply, &error);
            finishReply(ok, &reply, error, out);
        } else if (method == "drop") {
            const bool ok = mongoc_collection_drop(collection, &error);
            writeReply(ok, error, out);
        } else if (method == "distinct") {
            BsonPtr command(BCON_NEW("distinct", BCON_UTF8(mongoc_collection_get_name(collection)), "key",
                                     BCON_UTF8(textArgument(call, 0).c_str())));
            BsonPtr filter = documentArgument(call, 1);
            BSON_APPEND_DOCUMENT(command.get(), "query", filter.get());
            bson_t reply;
            if (!mongoc_collection_read_command_with_opts(collection, command.get(), nullptr, nullptr, &reply, &error)) {
                bson_destroy(&reply);
                throw EngineError(error.message);
            }
            std::vector<BsonPtr> rows;
            bson_iter_t iter, values;
            if (bson_iter_init_find(&iter, &reply, "values") && bson_iter_recurse(&iter, &values)) {
                while (bson_iter_next(&values)) {
                    // The values are bare and may differ in type, so each is wrapped in a document
                    // with the single key "value" to fit writeDocuments. bson_append_value copies
                    // it, which lets reply be destroyed before the rows are written.
                    BsonPtr row(bson_new());
                    bson_append_value(row.get(), "value", 5, bson_iter_value(&values));
                    rows.push_back(std::move(row));
                }
            }
            bson_destroy(&reply);
            writeList(rows, out);
        } else if (method == "getIndexes") {
            writeCursor(mongoc_collection_find_indexes_with_opts(collection, nullptr), out);
        } else if (method == "createIndex") {
            BsonPtr keys = documentArgument(call, 0, true);
            BsonPtr options = documentArgument(call, 1);
            // Builds the usual index name from the keys, {a: 1, b: -1} giving a_1_b_-1. It is used
            // only when the options carry no name, since the concatenation below would otherwise
            // put that field in twice. The string belongs to this code and is freed once it has
            // been copied into index.
            char *generated = mongoc_collection_keys_to_index_string(keys.get());
            BsonPtr index(BCON_NEW("key", BCON_DOCUMENT(keys.get())));
            if (!bson_has_field(options.get(), "name"))
                BSON_APPEND_UTF8(index.get(), "name", generated ? generated : "index");
            bson_free(generated);
            bson_concat(index.get(), options.get());
            BsonPtr command(BCON_NEW("createIndexes", BCON_UTF8(mongoc_collection_get_name(collection)), "indexes", "[",
                                     BCON_DOCUMENT(index.get()), "]"));
            bson_t reply;
            const bool ok = mongoc_collection_write_command_with_opts(collection, command.get(), nullptr, &reply, &error);
            finishReply(ok, &reply, error, out);
        } else if (method == "dropIndex") {
            BsonPtr command(BCON_NEW("dropIndexes", BCON_UTF8(mongoc_collection_get_name(collection)), "index",
                                     BCON_UTF8(textArgument(call, 0).c_str())));
            bson_t reply;
            const bool ok = mongoc_collection_write_command_with_opts(collection, command.get(), nullptr, &reply, &error);
            finishReply(ok, &reply, error, out);
        } else {
            throw EngineError(method + " is not supported.");
        }
    }

    static void writeReply(bool ok, const bson_error_t &error, ResultWriter &out)
    {
        if (!ok)
            throw EngineError(error.message);
        BsonPtr row(BCON_NEW("ok", BCON_INT32(1)));
        writeDocument(row.get(), out);
    }

    // Takes over the contents of reply, which the driver fills in on failure as well; after this
    // call the caller must neither use nor destroy it.
    static void finishReply(bool ok, bson_t *reply, const bson_error_t &error, ResultWriter &out)
    {
        if (!ok) {
            bson_destroy(reply);
            throw EngineError(error.message);
        }
        writeDocument(reply, out);
        bson_destroy(reply);
    }

    mongoc_client_t *_client;
    // The database for statements that name none. It starts from the connection string and is
    // changed by "use" alone.
    std::string _database;
};

} // namespace

// Each failure on the way releases what was acquired so far before it throws, and the client
// passes to the engine only once the server has answered.
std::unique_ptr<Engine> openMongo(const std::string &dsn)
{
    static std::once_flag init;
    // mongoc_init must run before other driver calls and once per process; call_once holds to that
    // even when several threads open connections together.
    std::call_once(init, [] {
        mongoc_init();
        mongoc_log_set_handler(logToStderr, nullptr);
    });
    bson_error_t error;
    mongoc_uri_t *uri = mongoc_uri_new_with_error(dsn.c_str(), &error);
    if (!uri)
        throw EngineError(error.message);
    // A timeout given in the connection string is respected; without one, an unreachable server is
    // given up after 10000 ms, or 10 seconds.
    if (!mongoc_uri_has_option(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS))
        mongoc_uri_set_option_as_int32(uri, MONGOC_URI_SERVERSELECTIONTIMEOUTMS, 10000);
    const char *database = mongoc_uri_get_database(uri);
    // database points into uri, so it is copied before uri is destroyed. A connection string
    // without a database falls back to test, the mongo shell's own default.
    const std::string current = database && *database ? database : "test";
    mongoc_client_t *client = mongoc_client_new_from_uri_with_error(uri, &error);
    mongoc_uri_destroy(uri);
    if (!client)
        throw EngineError(error.message);
    mongoc_client_set_error_api(client, MONGOC_ERROR_API_VERSION_2);
    mongoc_client_set_appname(client, "Tarvex");
    // Creating the client doesn't contact the server. The ping does, so a wrong host or a refused
    // login shows up here rather than at the first statement. The application name must be set
    // before it, because it is sent in the connection handshake.
    BsonPtr ping(BCON_NEW("ping", BCON_INT32(1)));
    bson_t reply;
    const bool ok = mongoc_client_command_simple(client, "admin", ping.get(), nullptr, &reply, &error);
    bson_destroy(&reply);
    if (!ok) {
        mongoc_client_destroy(client);
        throw EngineError(error.message);
    }
    return std::make_unique<MongoEngine>(client, current);
}

} // namespace dbnative
