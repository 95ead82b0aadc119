// SQLite: a file (or ":memory:") opened in this process.
#include "engine_factories.h"

#include "result_writer.h"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

namespace dbnative {
namespace {

// Maps a declared type by substring, so VARCHAR(20) counts as CHAR and BIGINT as NUMBER. The first
// hit wins: a declaration with both INT and TEXT in it is a number. A null declaration, which
// SQLite gives for an expression such as count(*), falls through to CHAR.
int32_t sqliteColumnType(const char *declared)
{
    std::string upper;
    for (const char *c = declared ? declared : ""; *c; ++c)
        upper.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(*c))));
    auto has = [&upper](const char *word) { return upper.find(word) != std::string::npos; };
    if (has("INT") || has("REAL") || has("FLOA") || has("DOUB") || has("NUMERIC") || has("DECIMAL"))
        return DBNATIVE_COLUMN_NUMBER;
    if (has("CHAR") || has("CLOB") || has("TEXT"))
        return DBNATIVE_COLUMN_CHAR;
    if (has("DATE") || has("TIME"))
        return DBNATIVE_COLUMN_TIME;
    if (has("BLOB"))
        return DBNATIVE_COLUMN_BLOB;
    if (has("JSON"))
        return DBNATIVE_COLUMN_JSON;
    return DBNATIVE_COLUMN_CHAR;
}

// Goes by the value's own storage class, not the declared column type, because SQLite lets rows
// hold different types in one column.
Cell sqliteCell(sqlite3_stmt *statement, int column)
{
    switch (sqlite3_column_type(statement, column)) {
    case SQLITE_INTEGER:
        return Cell::signedInt(sqlite3_column_int64(statement, column));
    case SQLITE_FLOAT:
        return Cell::number(sqlite3_column_double(statement, column));
    case SQLITE_BLOB: {
        const void *data = sqlite3_column_blob(statement, column);
        const int size = sqlite3_column_bytes(statement, column);
        return Cell::blob(data ? std::string(static_cast<const char *>(data), static_cast<size_t>(size)) : std::string());
    }
    case SQLITE_NULL:
        return Cell::null();
    default: {
        const unsigned char *text = sqlite3_column_text(statement, column);
        // The byte count, not a terminator, sets the length, so text with embedded NUL bytes is
        // kept whole.
        const int size = sqlite3_column_bytes(statement, column);
        return Cell::text(text ? std::string(reinterpret_cast<const char *>(text), static_cast<size_t>(size)) : std::string());
    }
    }
}

// Tells run() whether more SQL follows. Semicolons are skipped too, so "; -- done" is blank, while
// "; SELECT 1" stops at the S and is not.
bool blank(const char *text)
{
    // Whitespace and comments only: what sqlite3_prepare leaves as an empty statement.
    for (;;) {
        while (*text && std::isspace(static_cast<unsigned char>(*text)))
            ++text;
        if (text[0] == '-' && text[1] == '-') {
            while (*text && *text != '\n')
                ++text;
        } else if (text[0] == '/' && text[1] == '*') {
            const char *end = std::strstr(text + 2, "*/");
            if (!end)
                return true;
            text = end + 2;
        } else if (*text == ';') {
            ++text;
        } else {
            return *text == '\0';
        }
    }
}

class SqliteEngine : public Engine {
public:
    SqliteEngine(sqlite3 *db, bool oneStatement) : _db(db), _oneStatement(oneStatement) {}
    ~SqliteEngine() override { sqlite3_close_v2(_db); }

    void run(const std::string &statement, bool, ResultWriter &out) override
    {
        const char *next = statement.c_str();
        bool headerSent = false;
        while (!out.stopped() && !blank(next)) {
            sqlite3_stmt *prepared = nullptr;
            const char *tail = nullptr;
            // Compiles one statement and points tail at the rest, so a later statement can use a
            // table that an earlier one has just created.
            if (sqlite3_prepare_v2(_db, next, -1, &prepared, &tail) != SQLITE_OK)
                throw EngineError(sqlite3_errmsg(_db));
            // Checked before the statement is stepped, so a refused pair leaves the first one
            // unrun. Trailing comments and semicolons pass.
            if (_oneStatement && !blank(tail)) {
                sqlite3_finalize(prepared);
                throw EngineError("Only one statement can run at a time on this connection.");
            }
            next = tail;
            if (!prepared)
                continue;
            const bool last = blank(tail);
            step(prepared, out, headerSent, last);
            headerSent = out.headerSent();
        }
        // Text with no statement in it still gets a header: no columns, no changes.
        if (!headerSent && !out.stopped())
            out.header({}, 0);
    }

    bool interrupt() override
    {
        // Can be called from another thread while run() is busy: the step under way returns
        // SQLITE_INTERRUPT, which step() turns into an EngineError.
        sqlite3_interrupt(_db);
        return true;
    }

private:
    // Earlier statements of a script run with their rows dropped; the last one is streamed.
    void step(sqlite3_stmt *prepared, ResultWriter &out, bool headerSent, bool last)
    {
        const int columns = sqlite3_column_count(prepared);
        // Taken before the first step, so the difference afterwards is this statement's own count,
        // trigger changes included: 40 before and 43 after reports 3.
        const int changesBefore = sqlite3_total_changes(_db);
        bool wroteHeader = headerSent;
        if (last && columns > 0 && !headerSent) {
            std::vector<Column> header;
            for (int c = 0; c < columns; ++c)
                header.push_back({sqlite3_column_name(prepared, c), sqliteColumnType(sqlite3_column_decltype(prepared, c))});
            out.header(header, 0);
            wroteHeader = true;
        }
        int rc;
        while ((rc = sqlite3_step(prepared)) == SQLITE_ROW) {
            if (!last || columns == 0)
                continue;
            std::vector<Cell> cells;
            cells.reserve(static_cast<size_t>(columns));
            for (int c = 0; c < columns; ++c)
                cells.push_back(sqliteCell(prepared, c));
            if (!out.row(std::move(cells)))
                break;
        }
        // A break after a refused row leaves rc at SQLITE_ROW, which is not an error.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            // Copied before finalize, because a later call on the connection may overwrite
            // SQLite's message.
            const std::string message = sqlite3_errmsg(_db);
            sqlite3_finalize(prepared);
            throw EngineError(message);
        }
        sqlite3_finalize(prepared);
        if (last && !wroteHeader)
            out.header({}, static_cast<uint64_t>(sqlite3_total_changes(_db) - changesBefore));
    }

    sqlite3 *_db;
    bool _oneStatement;
};

} // namespace

std::unique_ptr<Engine> openSqlite(const std::string &dsn, bool oneStatement)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(dsn.empty() ? ":memory:" : dsn.c_str(), &db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite can return a handle even when the open fails; it carries the message and still
        // has to be closed. Closing a null handle does nothing.
        const std::string message = db ? sqlite3_errmsg(db) : "SQLite could not open the database.";
        sqlite3_close_v2(db);
        throw EngineError(message);
    }
    // A locked database is retried for up to 5000 ms before the statement fails as busy.
    sqlite3_busy_timeout(db, 5000);
    return std::make_unique<SqliteEngine>(db, oneStatement);
}

} // namespace dbnative
