// PostgreSQL over libpq: single-row mode into row batches, text cells typed from their OIDs.
#include "engine_factories.h"

#include "result_writer.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <string>

namespace dbnative {
namespace {

enum PgOid : Oid {
    kBool = 16, kBytea = 17, kInt8 = 20, kInt2 = 21, kInt4 = 23, kOid = 26, kJson = 114,
    kFloat4 = 700, kFloat8 = 701, kDate = 1082, kTime = 1083, kTimestamp = 1114,
    kTimestampTz = 1184, kInterval = 1186, kTimeTz = 1266, kNumeric = 1700, kJsonb = 3802,
};

int32_t pgColumnType(Oid oid)
{
    switch (oid) {
    case kInt2: case kInt4: case kInt8: case kOid: case kFloat4: case kFloat8: case kNumeric:
        return DBNATIVE_COLUMN_NUMBER;
    case kDate: case kTime: case kTimestamp: case kTimestampTz: case kInterval: case kTimeTz:
        return DBNATIVE_COLUMN_TIME;
    case kBytea:
        return DBNATIVE_COLUMN_BLOB;
    case kJson: case kJsonb:
        return DBNATIVE_COLUMN_JSON;
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

void writeCell(const PGresult *result, int column, ResultWriter &out)
{
    if (PQgetisnull(result, 0, column))
        return out.null();
    const char *text = PQgetvalue(result, 0, column);
    const int length = PQgetlength(result, 0, column);
    switch (PQftype(result, column)) {
    case kInt2: case kInt4: case kInt8: case kOid:
        return out.signedInt(std::strtoll(text, nullptr, 10));
    case kBool:
        return text[0] == 't' ? out.text("true", 4) : out.text("false", 5);
    case kBytea: {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        out.blob(reinterpret_cast<const char *>(bytes), size);
        PQfreemem(bytes);
        return;
    }
    default:
        // Numerics and floats too: the server's own text is what psql shows ("1", "1e+100").
        return out.text(text, static_cast<size_t>(length));
    }
}

// libpq draws its LINE context over the text as sent, which holds the app's query tag and
// row-limit wrapper: the message goes without it (the caret line and the line before it),
// and the position follows on a last line of its own, "POSITION: n" (characters from 1 in
// the text as sent), for the app to draw over the statement the user wrote.
std::string errorText(const PGresult *result)
{
    std::string message = PQresultErrorMessage(result);
    const char *position = PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION);
    if (!position || !*position)
        return message;
    size_t lineStart = 0;
    size_t previousStart = std::string::npos;
    while (lineStart < message.size()) {
        size_t lineEnd = message.find('\n', lineStart);
        if (lineEnd == std::string::npos)
            lineEnd = message.size();
        const std::string line = message.substr(lineStart, lineEnd - lineStart);
        const size_t caret = line.find_first_not_of(' ');
        if (caret != std::string::npos && line[caret] == '^' && caret + 1 == line.size()
            && previousStart != std::string::npos) {
            message.erase(previousStart, std::min(lineEnd + 1, message.size()) - previousStart);
            break;
        }
        previousStart = lineStart;
        lineStart = lineEnd + 1;
    }
    while (!message.empty() && (message.back() == '\n' || message.back() == ' '))
        message.pop_back();
    return message + "\nPOSITION: " + position;
}

class PgEngine : public Engine {
public:
    PgEngine(PGconn *conn, bool oneStatement)
        : _conn(conn), _cancel(PQgetCancel(conn)), _oneStatement(oneStatement)
    {
    }

    ~PgEngine() override
    {
        if (_cancel)
            PQfreeCancel(_cancel);
        PQfinish(_conn);
    }

    void run(const std::string &statement, ResultWriter &out) override
    {
        _headerSent = false;
        const int sent = _oneStatement
            ? PQsendQueryParams(_conn, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
            : PQsendQuery(_conn, statement.c_str());
        if (!sent)
            throw EngineError(PQerrorMessage(_conn));
        PQsetSingleRowMode(_conn);
        std::string failure;
        bool cancelled = false;
        while (PGresult *result = nextResult(out)) {
            if (out.stopped() && !cancelled) {
                interrupt();
                cancelled = true;
            }
            switch (PQresultStatus(result)) {
            case PGRES_SINGLE_TUPLE:
                if (!out.stopped()) {
                    sendHeader(result, out, 0);
                    const int columns = PQnfields(result);
                    out.beginRow();
                    for (int c = 0; c < columns; ++c)
                        writeCell(result, c, out);
                    out.endRow();
                }
                break;
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
                if (!out.stopped())
                    sendHeader(result, out, std::strtoull(PQcmdTuples(result), nullptr, 10));
                break;
            case PGRES_EMPTY_QUERY:
                if (!out.stopped())
                    sendHeader(result, out, 0);
                break;
            default:
                if (failure.empty())
                    failure = errorText(result);
                break;
            }
            PQclear(result);
        }
        if (!failure.empty())
            throw EngineError(trimmed(failure));
        if (PQstatus(_conn) != CONNECTION_OK)
            throw EngineError(trimmed(PQerrorMessage(_conn)));
    }

    bool interrupt() override
    {
        char buffer[256];
        return _cancel && PQcancel(_cancel, buffer, sizeof buffer);
    }

private:
    // The next result; rows gathered so far go out before a wait on the server, once they
    // are a batch's age old (a fast stream keeps filling its batch).
    PGresult *nextResult(ResultWriter &out)
    {
        while (out.hasPendingRows() && !out.stopped() && PQisBusy(_conn)) {
            if (!PQconsumeInput(_conn) || !PQisBusy(_conn))
                break;
            pollfd socket{PQsocket(_conn), POLLIN, 0};
            if (poll(&socket, 1, static_cast<int>(ResultWriter::kBatchAge.count())) == 0)
                out.flush();
        }
        return PQgetResult(_conn);
    }

    void sendHeader(const PGresult *result, ResultWriter &out, uint64_t affected)
    {
        if (_headerSent)
            return;
        _headerSent = true;
        std::vector<Column> columns;
        for (int c = 0; c < PQnfields(result); ++c)
            columns.push_back({PQfname(result, c), pgColumnType(PQftype(result, c))});
        out.header(columns, affected);
    }

    static std::string trimmed(std::string text)
    {
        while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
            text.pop_back();
        return text;
    }

    PGconn *_conn;
    PGcancel *_cancel;
    bool _oneStatement;
    bool _headerSent = false;
};

} // namespace

std::unique_ptr<Engine> openPg(const std::string &dsn, bool oneStatement)
{
    PGconn *conn = PQconnectdb(dsn.c_str());
    if (PQstatus(conn) != CONNECTION_OK) {
        std::string message = PQerrorMessage(conn);
        PQfinish(conn);
        while (!message.empty() && message.back() == '\n')
            message.pop_back();
        throw EngineError(message.empty() ? "PostgreSQL connection failed." : message);
    }
    return std::make_unique<PgEngine>(conn, oneStatement);
}

} // namespace dbnative
