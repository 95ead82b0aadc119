// SQL Server over FreeTDS db-lib.
#include "engine_factories.h"

#include "dsn.h"
#include "result_writer.h"

#include <sybdb.h>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace dbnative {
namespace {

// Links db-lib's callbacks to the engine: a handler stores the text here, and the code that sees a
// call fail picks it up through takeMessage. Handlers run on the thread that made the db-lib call,
// so a thread-local keeps connections used on different threads from mixing their messages.
thread_local std::string lastMssqlMessage;

int onMssqlError(DBPROCESS *, int, int, int, char *text, char *)
{
    lastMssqlMessage = text ? text : "SQL Server failure";
    // INT_CANCEL makes the db-lib call that failed return its failure code to the caller, where
    // run and openMssql turn it into an EngineError.
    return INT_CANCEL;
}

int onMssqlMessage(DBPROCESS *, DBINT, int, int severity, char *text, char *, char *, int)
{
    // Severity above 10 is an error; lower ones are information (database changed, ...).
    if (severity > 10 && text)
        lastMssqlMessage = text;
    return 0;
}

// Empties the stored message as it reads it, so one failure's text cannot turn up in a later one.
// The fallback serves when no handler stored anything.
std::string takeMessage(const char *fallback)
{
    std::string message = lastMssqlMessage.empty() ? fallback : lastMssqlMessage;
    lastMssqlMessage.clear();
    return message;
}

// Columns count from 1, as in db-lib. The data pointer refers to the current row, so the cell has
// to be built before the next dbnextrow.
Cell mssqlCell(DBPROCESS *process, int column)
{
    BYTE *data = dbdata(process, column);
    const DBINT length = dbdatlen(process, column);
    // NULL is a null pointer together with zero length; a zero-length value with a valid pointer
    // goes on to the switch.
    if (!data && length == 0)
        return Cell::null();
    switch (dbcoltype(process, column)) {
    case SYBINT1:
        return Cell::signedInt(*reinterpret_cast<DBTINYINT *>(data));
    case SYBINT2:
        return Cell::signedInt(*reinterpret_cast<DBSMALLINT *>(data));
    case SYBINT4:
        return Cell::signedInt(*reinterpret_cast<DBINT *>(data));
    case SYBINT8:
        return Cell::signedInt(*reinterpret_cast<DBBIGINT *>(data));
    case SYBFLT8:
        return Cell::number(*reinterpret_cast<DBFLT8 *>(data));
    case SYBREAL:
        return Cell::number(*reinterpret_cast<DBREAL *>(data));
    case SYBBIT:
        return Cell::signedInt(*reinterpret_cast<DBBIT *>(data));
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE:
        return Cell::blob(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
    case SYBCHAR: case SYBVARCHAR: case SYBTEXT:
        return Cell::text(std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length)));
    default: {
        // Types without a case, such as decimals and dates, are converted to text. The buffer
        // grows with the value's size: a 16-byte one gets 16 * 4 + 64 = 128 bytes.
        std::string text(static_cast<size_t>(std::max<DBINT>(length, 0) * 4 + 64), '\0');
        const DBINT written = dbconvert(process, dbcoltype(process, column), data, length, SYBCHAR,
                                        reinterpret_cast<BYTE *>(text.data()), static_cast<DBINT>(text.size()));
        // A negative result means the conversion failed, and the cell becomes empty text.
        text.resize(written > 0 ? static_cast<size_t>(written) : 0);
        while (!text.empty() && (text.back() == '\0' || text.back() == ' '))
            text.pop_back();
        return Cell::text(text);
    }
    }
}

// Sets only the type announced in the header. A SYBDECIMAL column is announced as a number, though
// mssqlCell delivers its values as text.
int32_t mssqlColumnType(int type)
{
    switch (type) {
    case SYBINT1: case SYBINT2: case SYBINT4: case SYBINT8: case SYBFLT8: case SYBREAL: case SYBDECIMAL:
    case SYBNUMERIC: case SYBMONEY: case SYBMONEY4:
        return DBNATIVE_COLUMN_NUMBER;
    case SYBDATETIME: case SYBDATETIME4: case SYBDATETIMN:
        return DBNATIVE_COLUMN_TIME;
    case SYBBINARY: case SYBVARBINARY: case SYBIMAGE:
        return DBNATIVE_COLUMN_BLOB;
    case SYBBIT:
        return DBNATIVE_COLUMN_DATASET;
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

// Owns the connection from construction and closes it on destruction.
class MssqlEngine : public Engine {
public:
    explicit MssqlEngine(DBPROCESS *process) : _process(process) {}
    ~MssqlEngine() override { dbclose(_process); }

    void run(const std::string &statement, bool, ResultWriter &out) override
    {
        _stop = false;
        lastMssqlMessage.clear();
        if (dbcmd(_process, statement.c_str()) == FAIL || dbsqlexec(_process) == FAIL)
            throw EngineError(takeMessage("The statement failed."));
        bool headerSent = false;
        RETCODE code;
        // Every result set is read to its end, because the connection cannot take another command
        // while results are pending.
        while ((code = dbresults(_process)) != NO_MORE_RESULTS) {
            if (code == FAIL)
                throw EngineError(takeMessage("The statement failed."));
            const int columns = dbnumcols(_process);
            // Only the first set with columns reaches the writer. With two SELECTs in a batch, the
            // second's rows are fetched and dropped below.
            if (columns > 0 && !headerSent) {
                std::vector<Column> header;
                for (int c = 1; c <= columns; ++c)
                    header.push_back({dbcolname(_process, c), mssqlColumnType(dbcoltype(_process, c))});
                out.header(header, 0);
                headerSent = true;
                while (dbnextrow(_process) != NO_MORE_ROWS) {
                    if (_stop || out.stopped()) {
                        // Discards the unread rows and results, leaving the connection ready for
                        // the next statement.
                        dbcancel(_process);
                        return;
                    }
                    std::vector<Cell> cells;
                    for (int c = 1; c <= columns; ++c)
                        cells.push_back(mssqlCell(_process, c));
                    out.row(std::move(cells));
                }
            } else {
                while (dbnextrow(_process) != NO_MORE_ROWS) {
                }
            }
        }
        // No set had columns, so the header carries the affected row count instead; a negative
        // count, meaning none is available, becomes 0.
        if (!headerSent)
            out.header({}, static_cast<uint64_t>(std::max(dbcount(_process), 0)));
    }

    bool interrupt() override
    {
        _stop = true; // the row loop cancels on the worker's thread
        return true;
    }

private:
    DBPROCESS *_process;
    // Atomic because interrupt may set it from another thread while run reads it before each row
    // it writes.
    std::atomic<bool> _stop{false};
};

} // namespace

std::unique_ptr<Engine> openMssql(const std::string &dsn)
{
    static std::once_flag init;
    // The handlers and login timeout belong to the whole process, so they are set once, before the
    // first dbopen.
    std::call_once(init, [] {
        dbinit();
        dberrhandle(onMssqlError);
        dbmsghandle(onMssqlMessage);
        dbsetlogintime(10);
    });
    const MssqlLogin parsed = parseMssqlDsn(dsn);
    LOGINREC *login = dblogin();
    DBSETLUSER(login, parsed.user.c_str());
    DBSETLPWD(login, parsed.password.c_str());
    DBSETLAPP(login, "Tarvex");
    DBSETLCHARSET(login, "UTF-8");
    DBSETLVERSION(login, DBVERSION_74);
    DBSETLENCRYPT(login, parsed.encrypt ? TRUE : FALSE);
    if (!parsed.database.empty())
        DBSETLDBNAME(login, parsed.database.c_str());
    lastMssqlMessage.clear();
    DBPROCESS *process = dbopen(login, parsed.server.c_str());
    // Freed before the check, so that a failed connection releases it too.
    dbloginfree(login);
    if (!process)
        throw EngineError(takeMessage("Cannot connect to SQL Server."));
    return std::make_unique<MssqlEngine>(process);
}

} // namespace dbnative
