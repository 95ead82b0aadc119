// MySQL and MariaDB over libmariadb: rows read as they arrive. A query that reads rows goes
// through the binary protocol (a prepared statement), so the server does not turn numbers
// and times into text; other statements, and those the server cannot prepare, go as text
// (mysql_use_result).
#include "engine_factories.h"

#include "dsn.h"
#include "result_writer.h"
#include "statement_start.h"

#include <mysql.h>
#include <mysqld_error.h>

#include <cctype>
#include <charconv>
#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace dbnative {
namespace {

constexpr unsigned kBinaryCharset = 63;
// A string column's buffer starts at its declared length up to this; a longer value grows it.
constexpr unsigned long kFirstBufferBytes = 4096;
// A number the library writes as text: into a buffer no longer than the column it writes
// fewer digits, another form or no zeros, and says nothing. 1e308 to 38 decimals fits.
constexpr unsigned long kNumberTextBytes = 512;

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
    case MYSQL_TYPE_GEOMETRY: case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_VARCHAR:
        // BINARY and VARBINARY too: their cells are bytes, written back as binary literals.
        return field.charsetnr == kBinaryCharset ? DBNATIVE_COLUMN_BLOB : DBNATIVE_COLUMN_CHAR;
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

// How a column's values become cells.
enum class CellKind { integer, unsignedInteger, bit, date, dateTime, text, blob };

// Floating-point numbers and zero-filled integers (YEAR among them: "0000") stay the
// server's text, which is what mysql shows and what a row is matched by; the library
// writes the binary protocol's values as the server does.
CellKind cellKind(const MYSQL_FIELD &field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR:
        if (field.flags & ZEROFILL_FLAG)
            return CellKind::text;
        return (field.flags & UNSIGNED_FLAG) ? CellKind::unsignedInteger : CellKind::integer;
    case MYSQL_TYPE_BIT:
        return CellKind::bit;
    case MYSQL_TYPE_DATE: case MYSQL_TYPE_NEWDATE:
        return CellKind::date;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
        return CellKind::dateTime;
    case MYSQL_TYPE_TINY_BLOB: case MYSQL_TYPE_MEDIUM_BLOB: case MYSQL_TYPE_LONG_BLOB: case MYSQL_TYPE_BLOB:
    case MYSQL_TYPE_STRING: case MYSQL_TYPE_VAR_STRING: case MYSQL_TYPE_GEOMETRY:
        return field.charsetnr == kBinaryCharset ? CellKind::blob : CellKind::text;
    default:
        return CellKind::text;
    }
}

// True when the value gives back the server's text exactly: not a TIME, or a date-time
// whose fraction is not fixed.
bool binaryExact(const MYSQL_FIELD &field)
{
    switch (field.type) {
    case MYSQL_TYPE_TIME:
        return false;
    case MYSQL_TYPE_DATETIME: case MYSQL_TYPE_TIMESTAMP:
        return field.decimals <= 6;
    default:
        return true;
    }
}

// A number the server sends as its bytes (DECIMAL comes as text).
bool writtenNumber(const MYSQL_FIELD &field)
{
    switch (field.type) {
    case MYSQL_TYPE_TINY: case MYSQL_TYPE_SHORT: case MYSQL_TYPE_LONG: case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG: case MYSQL_TYPE_YEAR: case MYSQL_TYPE_FLOAT: case MYSQL_TYPE_DOUBLE:
        return true;
    default:
        return false;
    }
}

void bitCell(ResultWriter &out, const char *data, unsigned long length)
{
    uint64_t value = 0;
    for (unsigned long i = 0; i < length; ++i)
        value = (value << 8) | static_cast<unsigned char>(data[i]);
    out.unsignedInt(value);
}

// A value of the text protocol; numbers as the server wrote them are read back exactly.
void textCell(ResultWriter &out, CellKind kind, const char *data, unsigned long length)
{
    if (!data) {
        out.null();
        return;
    }
    const char *end = data + length;
    switch (kind) {
    case CellKind::integer: {
        int64_t value = 0;
        if (std::from_chars(data, end, value).ptr == end)
            return out.signedInt(value);
        break;
    }
    case CellKind::unsignedInteger: {
        uint64_t value = 0;
        if (std::from_chars(data, end, value).ptr == end)
            return out.unsignedInt(value);
        break;
    }
    case CellKind::bit:
        return bitCell(out, data, length);
    case CellKind::blob:
        return out.blob(data, length);
    default:
        break;
    }
    out.text(data, length);
}

// "YYYY-MM-DD[ HH:MM:SS[.f…]]" as the server writes it, the fraction to the column's digits.
void timeCell(ResultWriter &out, const MYSQL_TIME &time, bool withClock, unsigned decimals)
{
    char text[32];
    const auto put = [&text](int at, unsigned value, int digits) {
        for (int i = digits - 1; i >= 0; --i, value /= 10)
            text[at + i] = char('0' + value % 10);
    };
    put(0, time.year, 4);
    text[4] = '-';
    put(5, time.month, 2);
    text[7] = '-';
    put(8, time.day, 2);
    int length = 10;
    if (withClock) {
        text[10] = ' ';
        put(11, time.hour, 2);
        text[13] = ':';
        put(14, time.minute, 2);
        text[16] = ':';
        put(17, time.second, 2);
        length = 19;
        if (decimals > 0) {
            unsigned long fraction = time.second_part;
            for (unsigned i = decimals; i < 6; ++i)
                fraction /= 10;
            text[19] = '.';
            put(20, static_cast<unsigned>(fraction), static_cast<int>(decimals));
            length = 20 + static_cast<int>(decimals);
        }
    }
    out.text(text, static_cast<size_t>(length));
}

// One column's place for the binary protocol's values.
struct BoundColumn {
    CellKind kind = CellKind::text;
    unsigned decimals = 0;
    std::vector<char> buffer;
    unsigned long length = 0;
    my_bool null = 0;
    my_bool error = 0;
    int64_t integer = 0;
    MYSQL_TIME time{};
};

class Statement {
public:
    explicit Statement(MYSQL_STMT *stmt) : _stmt(stmt) {}
    ~Statement() { mysql_stmt_close(_stmt); }
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    MYSQL_STMT *get() const { return _stmt; }

private:
    MYSQL_STMT *_stmt;
};

class MysqlEngine : public Engine {
public:
    MysqlEngine(MysqlDsn dsn, MYSQL *mysql) : _dsn(std::move(dsn)), _mysql(mysql), _threadId(mysql_thread_id(mysql)) {}
    ~MysqlEngine() override { mysql_close(_mysql); }

    void run(const std::string &statement, bool, ResultWriter &out) override
    {
        if (readsRows(statement, SqlComments::mysql) && runPrepared(statement, out))
            return;
        runText(statement, out);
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
    static std::vector<Column> columnsOf(const MYSQL_FIELD *fields, unsigned count)
    {
        std::vector<Column> columns;
        columns.reserve(count);
        for (unsigned c = 0; c < count; ++c)
            columns.push_back({fields[c].name ? fields[c].name : "", mysqlColumnType(fields[c])});
        return columns;
    }

    void runText(const std::string &statement, ResultWriter &out)
    {
        if (mysql_real_query(_mysql, statement.data(), statement.size()) != 0)
            throw EngineError(mysql_error(_mysql));
        MYSQL_RES *result = mysql_use_result(_mysql);
        if (!result) {
            if (mysql_field_count(_mysql) != 0)
                throw EngineError(mysql_error(_mysql));
            out.header({}, mysql_affected_rows(_mysql));
            skipMoreResults(false);
            return;
        }
        const unsigned count = mysql_num_fields(result);
        const MYSQL_FIELD *fields = mysql_fetch_fields(result);
        std::vector<CellKind> kinds;
        for (unsigned c = 0; c < count; ++c)
            kinds.push_back(cellKind(fields[c]));
        out.header(columnsOf(fields, count), 0);
        bool interrupted = false;
        while (MYSQL_ROW row = mysql_fetch_row(result)) {
            if (out.stopped()) {
                interrupted = stopEarly(interrupted);
                continue;
            }
            const unsigned long *lengths = mysql_fetch_lengths(result);
            out.beginRow();
            for (unsigned c = 0; c < count; ++c)
                textCell(out, kinds[c], row[c], lengths[c]);
            out.endRow();
        }
        const unsigned error = mysql_errno(_mysql);
        const std::string message = mysql_error(_mysql);
        mysql_free_result(result);
        if (error != 0 && !interrupted)
            throw EngineError(message);
        skipMoreResults(interrupted);
    }

    // A procedure's CALL answers a result for each of its queries and one for itself: the
    // first is shown, the rest are read off the wire, or the connection is out of step.
    void skipMoreResults(bool interrupted)
    {
        while (mysql_more_results(_mysql)) {
            if (mysql_next_result(_mysql) > 0) {
                if (interrupted)
                    return;
                throw EngineError(mysql_error(_mysql));
            }
            if (MYSQL_RES *more = mysql_use_result(_mysql)) {
                while (mysql_fetch_row(more)) {
                }
                mysql_free_result(more);
            }
        }
    }

    // False when the statement has to go as text; nothing has run then. Prepared and run in
    // one round trip.
    bool runPrepared(const std::string &text, ResultWriter &out)
    {
        MYSQL_STMT *stmt = mysql_stmt_init(_mysql);
        if (!stmt)
            throw EngineError("Out of memory.");
        const Statement statement(stmt);
        if (mariadb_stmt_execute_direct(stmt, text.data(), text.size()) != 0) {
            // The server cannot prepare it, or a "?" asked for a parameter (as text the
            // server reads the statement as it stands).
            if (mysql_stmt_errno(stmt) == ER_UNSUPPORTED_PS || mysql_stmt_param_count(stmt) != 0)
                return false;
            throw EngineError(mysql_stmt_error(stmt));
        }
        if (mysql_stmt_field_count(stmt) == 0) {
            out.header({}, mysql_stmt_affected_rows(stmt));
            return true;
        }
        readPrepared(stmt, out);
        return true;
    }

    void readPrepared(MYSQL_STMT *stmt, ResultWriter &out)
    {
        MYSQL_RES *meta = mysql_stmt_result_metadata(stmt);
        if (!meta)
            throw EngineError(mysql_stmt_error(stmt));
        const unsigned count = mysql_num_fields(meta);
        const MYSQL_FIELD *fields = mysql_fetch_fields(meta);
        std::vector<BoundColumn> columns(count);
        std::vector<MYSQL_BIND> binds(count);
        for (unsigned c = 0; c < count; ++c)
            bindColumn(fields[c], columns[c], binds[c]);
        const std::vector<Column> header = columnsOf(fields, count);
        mysql_free_result(meta);
        if (mysql_stmt_bind_result(stmt, binds.data()) != 0)
            throw EngineError(mysql_stmt_error(stmt));
        out.header(header, 0);
        bool interrupted = false;
        int status = 0;
        for (;;) {
            status = mysql_stmt_fetch(stmt);
            if (status == MYSQL_NO_DATA || status == 1)
                break;
            if (out.stopped()) {
                interrupted = stopEarly(interrupted);
                continue;
            }
            if (status == MYSQL_DATA_TRUNCATED)
                fetchWhole(stmt, columns, binds);
            out.beginRow();
            for (const BoundColumn &column : columns)
                preparedCell(out, column);
            out.endRow();
        }
        // A failure while the rows come (a kill, a subquery of two rows) is the connection's,
        // not the statement's.
        if (status == 1 && !interrupted)
            throw EngineError(mysql_stmt_errno(stmt) != 0 ? mysql_stmt_error(stmt) : mysql_error(_mysql));
    }

    // Numbers and times as their values where those give back the server's text; the rest
    // as text, which the library writes as the server does.
    static void bindColumn(const MYSQL_FIELD &field, BoundColumn &column, MYSQL_BIND &bind)
    {
        column.kind = cellKind(field);
        column.decimals = field.decimals;
        std::memset(&bind, 0, sizeof bind);
        bind.is_null = &column.null;
        bind.error = &column.error;
        bind.length = &column.length;
        if (binaryExact(field)) {
            switch (column.kind) {
            case CellKind::integer: case CellKind::unsignedInteger:
                bind.buffer_type = MYSQL_TYPE_LONGLONG;
                bind.buffer = &column.integer;
                bind.is_unsigned = column.kind == CellKind::unsignedInteger;
                return;
            case CellKind::date: case CellKind::dateTime:
                bind.buffer_type = MYSQL_TYPE_DATETIME;
                bind.buffer = &column.time;
                bind.buffer_length = sizeof column.time;
                return;
            default:
                break;
            }
        }
        column.buffer.resize(writtenNumber(field)
                                 ? kNumberTextBytes
                                 : std::max<unsigned long>(1, std::min<unsigned long>(field.length, kFirstBufferBytes)));
        bind.buffer_type = MYSQL_TYPE_STRING;
        bind.buffer = column.buffer.data();
        bind.buffer_length = column.buffer.size();
    }

    // A row with a value longer than its column's buffer: the buffer grows to it and the
    // value is read again whole.
    static void fetchWhole(MYSQL_STMT *stmt, std::vector<BoundColumn> &columns, std::vector<MYSQL_BIND> &binds)
    {
        bool grown = false;
        for (size_t c = 0; c < columns.size(); ++c) {
            BoundColumn &column = columns[c];
            if (column.null || column.buffer.empty() || column.length <= column.buffer.size())
                continue;
            column.buffer.resize(column.length);
            binds[c].buffer = column.buffer.data();
            binds[c].buffer_length = column.buffer.size();
            if (mysql_stmt_fetch_column(stmt, &binds[c], static_cast<unsigned>(c), 0) != 0)
                throw EngineError(mysql_stmt_error(stmt));
            grown = true;
        }
        if (grown && mysql_stmt_bind_result(stmt, binds.data()) != 0)
            throw EngineError(mysql_stmt_error(stmt));
    }

    static void preparedCell(ResultWriter &out, const BoundColumn &column)
    {
        if (column.null)
            return out.null();
        if (!column.buffer.empty())
            return textCell(out, column.kind, column.buffer.data(), column.length);
        switch (column.kind) {
        case CellKind::integer: return out.signedInt(column.integer);
        case CellKind::unsignedInteger: return out.unsignedInt(static_cast<uint64_t>(column.integer));
        case CellKind::date: return timeCell(out, column.time, false, 0);
        default: return timeCell(out, column.time, true, column.decimals);
        }
    }

    // Leaving early: stop the server's side once, then drain what is on the wire.
    bool stopEarly(bool interrupted)
    {
        if (!interrupted)
            interrupt();
        return true;
    }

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
