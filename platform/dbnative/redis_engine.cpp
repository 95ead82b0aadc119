// Redis: hiredis 0.14 formats commands and reads replies; the socket (plain or TLS) is ours,
// since that hiredis has no TLS.
#include "engine_factories.h"

#include "dsn.h"
#include "json_text.h"
#include "result_writer.h"
#include "socket_stream.h"

#include <bson/bson.h>
#include <hiredis/hiredis.h>

#include <cstdlib>

namespace dbnative {
namespace {

// freeReplyObject also frees the nested elements of an array, so only the top reply may be held in
// a ReplyPtr; the elements stay borrowed pointers.
struct ReplyDeleter {
    void operator()(redisReply *reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// Recurses into arrays, so an array of the integer 1, a nil and the string a becomes [1,null,"a"].
// An error inside an array lands in the default branch and is written as a JSON string, while
// run() throws for an error at the top.
void appendReplyJson(std::string &out, const redisReply *reply)
{
    switch (reply->type) {
    case REDIS_REPLY_INTEGER:
        out += std::to_string(reply->integer);
        break;
    case REDIS_REPLY_NIL:
        out += "null";
        break;
    case REDIS_REPLY_ARRAY:
        out.push_back('[');
        for (size_t i = 0; i < reply->elements; ++i) {
            if (i > 0)
                out.push_back(',');
            appendReplyJson(out, reply->element[i]);
        }
        out.push_back(']');
        break;
    default:
        // Built with the length, since a Redis string may hold zero bytes.
        appendJsonString(out, std::string(reply->str, reply->len));
        break;
    }
}

// Turns {"cmd":"GET","args":["k"]} into the words GET and k, in document order. Throws for invalid
// JSON and when the first word is missing or empty.
std::vector<std::string> commandWords(const std::string &document)
{
    bson_error_t error;
    bson_t *parsed = bson_new_from_json(reinterpret_cast<const uint8_t *>(document.data()),
                                        static_cast<ssize_t>(document.size()), &error);
    if (!parsed)
        throw EngineError("The Redis command document is not valid JSON.");
    std::vector<std::string> words;
    bson_iter_t iter;
    if (bson_iter_init_find(&iter, parsed, "cmd") && BSON_ITER_HOLDS_UTF8(&iter))
        words.emplace_back(bson_iter_utf8(&iter, nullptr));
    bson_iter_t args;
    if (bson_iter_init_find(&iter, parsed, "args") && BSON_ITER_HOLDS_ARRAY(&iter) && bson_iter_recurse(&iter, &args)) {
        while (bson_iter_next(&args)) {
            uint32_t length = 0;
            if (BSON_ITER_HOLDS_UTF8(&args)) {
                const char *text = bson_iter_utf8(&args, &length);
                words.emplace_back(text, length);
            }
        }
    }
    // The words are copies, so the parsed document can go before the check that may throw.
    bson_destroy(parsed);
    if (words.empty() || words.front().empty())
        throw EngineError("Empty query");
    return words;
}

class RedisEngine : public Engine {
public:
    RedisEngine(const Uri &uri) : _socket(uri.host.empty() ? "127.0.0.1" : uri.host, uri.port ? uri.port : 6379,
                                          uri.scheme == "rediss", 10),
                                  _reader(redisReaderCreate())
    {
        // AUTH takes a user and a password, or the password alone for the default user. It has to
        // precede SELECT, which a server that asks for a password refuses until then.
        if (!uri.user.empty())
            checked(command({"AUTH", uri.user, uri.password}));
        else if (!uri.password.empty())
            checked(command({"AUTH", uri.password}));
        // An empty path gives 0, the database a new connection already uses, so no SELECT is sent.
        const long database = uri.path.empty() ? 0 : std::strtol(uri.path.c_str(), nullptr, 10);
        if (database != 0)
            checked(command({"SELECT", std::to_string(database)}));
    }

    ~RedisEngine() override { redisReaderFree(_reader); }

    // Any reply becomes one row with one JSON column. An error is thrown before the header goes
    // out, and a top-level nil becomes a null cell instead of the JSON text null.
    void run(const std::string &statement, bool, ResultWriter &out) override
    {
        ReplyPtr reply = command(commandWords(statement));
        if (reply->type == REDIS_REPLY_ERROR)
            throw EngineError(std::string(reply->str, reply->len));
        out.header({{"result", DBNATIVE_COLUMN_JSON}}, 0);
        if (reply->type == REDIS_REPLY_NIL) {
            out.row({Cell::null()});
            return;
        }
        std::string json;
        appendReplyJson(json, reply.get());
        out.row({Cell::text(std::move(json))});
    }

    bool interrupt() override { return false; }
    // Ends a read that command() is blocked in: readSome() then throws, which leaves the loop.
    void abort() override { _socket.shutdown(); }

private:
    static void checked(const ReplyPtr &reply)
    {
        if (reply->type == REDIS_REPLY_ERROR)
            throw EngineError(std::string(reply->str, reply->len));
    }

    // Sends one command and blocks until its whole reply has arrived. The argument pointers borrow
    // from words, and the lengths travel beside them, so spaces or zero bytes in an argument need
    // no quoting.
    ReplyPtr command(const std::vector<std::string> &words)
    {
        std::vector<const char *> argv;
        std::vector<size_t> lengths;
        for (const std::string &word : words) {
            argv.push_back(word.data());
            lengths.push_back(word.size());
        }
        char *formatted = nullptr;
        const int size = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()), argv.data(), lengths.data());
        if (size < 0)
            throw EngineError("Out of memory.");
        try {
            _socket.writeAll(formatted, static_cast<size_t>(size));
        } catch (...) {
            std::free(formatted);
            throw;
        }
        std::free(formatted);
        for (;;) {
            void *reply = nullptr;
            // REDIS_OK with a null reply means the bytes so far are incomplete. A reply of 40000
            // bytes thus takes at least three reads of up to 16384 before the reader returns it.
            if (redisReaderGetReply(_reader, &reply) != REDIS_OK)
                throw EngineError("The Redis server sent a malformed reply.");
            if (reply)
                return ReplyPtr(static_cast<redisReply *>(reply));
            char buffer[16384];
            const size_t got = _socket.readSome(buffer, sizeof buffer);
            redisReaderFeed(_reader, buffer, got);
        }
    }

    SocketStream _socket;
    redisReader *_reader;
};

} // namespace

std::unique_ptr<Engine> openRedis(const std::string &dsn)
{
    const Uri uri = parseUri(dsn);
    if (uri.scheme != "redis" && uri.scheme != "rediss")
        throw EngineError("The Redis connection string must start with redis:// or rediss://.");
    return std::make_unique<RedisEngine>(uri);
}

} // namespace dbnative
