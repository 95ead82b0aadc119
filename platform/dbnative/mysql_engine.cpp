// MySQL and MariaDB over libmariadb: rows read as they arrive (mysql_use_result).
#include "engine_factories.h"

#include "dsn.h"
#include "result_writer.h"

#include <mysql.h>

#include <cstdlib>
#include <mutex>

namespace dbnative {
namespace {

constexpr unsigned kBinaryCharset = 63;

MYSQL *connectMysql(const MysqlDsn &dsn)
{
    MYSQL *mysql = mysql_init(nullptr);
    if (!mysql)
        throw EngineError("Out of memory.");
    const unsigned timeout = 10;
    const unsigned protocol = MYSQL_PROTOCOL_TCP;
    mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    mysql_options(mysql, MYSQL_OPT_PROTOCOL, &protocol);
    mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
    // No CLIENT_MULTI_STATEMENTS: one statement per call.
    if (!mysql_real_connect(mysql, dsn.host.c_str(), dsn.user.c_str(), dsn.password.c_str(),
                            dsn.database.empty() ? nullptr : dsn.database.c_str(),
                            static_cast<unsigned>(dsn.port), nullptr, 0)) {
        const std::string message = mysql_error(mysql);
        mysql_close(mysql);
        throw EngineError(message);
    }
    return mysql;
}

int32_t mysqlColumnType(const MYSQL_FIELD &field)
{
    if (field.flags & (ENUM_FLAG | SET_FLAG))
        return DBNATIVE_COLUMN_DATASET;
    switch (field.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE: case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL: case MYSQL_TYPE_BIT: case MYSQL_TYPE_YEAR:
        return DBNATIVE_COLUMN_NUMBER;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_TIME: case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_NEWDATE:
        return DBNATIVE_COLUMN_TIME;
    case MYSQL_TYPE_JSON:
        return DBNATIVE_COLUMN_JSON;
    case MYSQL_TYPE_ENUM: case MYSQL_TYPE_SET:
        return DBNATIVE_COLUMN_DATASET;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_GEOMETRY:
        return field.charsetnr == kBinaryCharset ? DBNATIVE_COLUMN_BLOB : DBNATIVE_COLUMN_CHAR;
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

Cell mysqlCell(const MYSQL_FIELD &field, const char *data, unsigned long length)
{
    if (!data)
        return Cell::null();
    const std::string text(data, length);
    switch (field.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
        return (field.flags & UNSIGNED_FLAG) ? Cell::unsignedInt(std::strtoull(text.c_str(), nullptr, 10))
                                             : Cell::signedInt(std::strtoll(text.c_str(), nullptr, 10));
    case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
        return Cell::number(std::strtod(text.c_str(), nullptr));
    case MYSQL_TYPE_BIT: {
        uint64_t value = 0;
        for (unsigned char byte : text)
            value = (value << 8) | byte;
        return Cell::unsignedInt(value);
    }
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_GEOMETRY:
        if (field.charsetnr == kBinaryCharset)
            return Cell::blob(text);
        return Cell::text(text);
    default:
        return Cell::text(text);
    }
}

class MysqlEngine : public Engine {
public:
    MysqlEngine(MysqlDsn dsn, MYSQL *mysql) : _dsn(std::move(dsn)), _mysql(mysql), _threadId(mysql_thread_id(mysql)) {}
    ~MysqlEngine() override { mysql_close(_mysql); }

    void run(const std::string &statement, ResultWriter &out) override
    {
        if (mysql_real_query(_mysql, statement.data(), statement.size()) != 0)
            throw EngineError(mysql_error(_mysql));
        MYSQL_RES *result = mysql_use_result(_mysql);
        if (!result) {
            if (mysql_field_count(_mysql) != 0)
                throw EngineError(mysql_error(_mysql));
            out.header({}, mysql_affected_rows(_mysql));
            return;
        }
        const unsigned count = mysql_num_fields(result);
        const MYSQL_FIELD *fields = mysql_fetch_fields(result);
        std::vector<Column> columns;
        for (unsigned c = 0; c < count; ++c)
            columns.push_back({fields[c].name ? fields[c].name : "", mysqlColumnType(fields[c])});
        out.header(columns, 0);
        bool interrupted = false;
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            if (out.stopped()) {
                // Leaving early: stop the server's side, then drain what is on the wire.
                if (!interrupted)
                    interrupt();
                interrupted = true;
                continue;
            }
            const unsigned long *lengths = mysql_fetch_lengths(result);
            std::vector<Cell> cells;
            cells.reserve(count);
            for (unsigned c = 0; c < count; ++c)
                cells.push_back(mysqlCell(fields[c], row[c], lengths[c]));
            out.row(std::move(cells));
        }
        const unsigned error = mysql_errno(_mysql);
        const std::string message = mysql_error(_mysql);
        mysql_free_result(result);
        if (error != 0 && !interrupted)
            throw EngineError(message);
    }

    bool interrupt() override
    {
        // A statement is stopped from a second, short connection.
        try {
            MysqlDsn dsn = _dsn;
            dsn.database.clear();
            MYSQL *killer = connectMysql(dsn);
            const std::string kill = "KILL QUERY " + std::to_string(_threadId);
            const bool ok = mysql_real_query(killer, kill.data(), kill.size()) == 0;
            mysql_close(killer);
            return ok;
        } catch (const EngineError &) {
            return false;
        }
    }

private:
    MysqlDsn _dsn;
    MYSQL *_mysql;
    unsigned long _threadId;
};

} // namespace

std::unique_ptr<Engine> openMysql(const std::string &dsn, bool)
{
    static std::once_flag libraryInit;
    std::call_once(libraryInit, [] { mysql_library_init(0, nullptr, nullptr); });
    mysql_thread_init();
    MysqlDsn parsed = parseMysqlDsn(dsn);
    MYSQL *mysql = connectMysql(parsed);
    return std::make_unique<MysqlEngine>(std::move(parsed), mysql);
}

} // namespace dbnative
