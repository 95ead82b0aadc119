// PostgreSQL over libpq: single-row mode, each row written into the batches on a thread of
// its own (pg_row_converter); a single row-returning statement whose every row is wanted is
// described first and, where every column allows it, its rows come in binary and are written as the server's text.
#include "engine_factories.h"

#include "pg_binary_cell.h"
#include "pg_row_converter.h"
#include "result_writer.h"
#include "statement_start.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <optional>
#include <string>
#include <vector>

namespace dbnative {
namespace {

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

    void run(const std::string &statement, bool wholeResult, ResultWriter &out) override
    {
        // Describing first costs a round trip, which only a whole result's binary rows repay.
        const std::optional<bool> binary = wholeResult ? describe(statement) : std::nullopt;
        int sent = 0;
        if (binary)
            sent = PQsendQueryPrepared(_conn, "", 0, nullptr, nullptr, nullptr, *binary ? 1 : 0);
        else if (_oneStatement)
            sent = PQsendQueryParams(_conn, statement.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0);
        else
            sent = PQsendQuery(_conn, statement.c_str());
        if (!sent)
            throw EngineError(trimmed(PQerrorMessage(_conn)));
        PQsetSingleRowMode(_conn);
        const PgRowConverter::Span span = _converter.begin(out, binary.value_or(false), _settings);
        std::string failure;
        bool cancelled = false;
        while (PGresult *result = nextResult()) {
            if (_converter.stopped() && !cancelled) {
                interrupt();
                cancelled = true;
            }
            switch (PQresultStatus(result)) {
            case PGRES_SINGLE_TUPLE:
            case PGRES_TUPLES_OK:
            case PGRES_COMMAND_OK:
            case PGRES_EMPTY_QUERY:
                _unflushed = true;
                _converter.add(result);
                PQclear(result);
                break;
            default:
                if (failure.empty())
                    failure = errorText(result);
                PQclear(result);
                break;
            }
        }
        _converter.finish();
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
    // A single row-returning statement is prepared and described, with the settings its
    // text depends on, in one round trip: true when its rows can come in binary, false for
    // text; nothing (the statement goes as it is) for any other text, or when the pipeline
    // cannot start. A failure to prepare is the statement's own.
    std::optional<bool> describe(const std::string &statement)
    {
        if (!readsRows(statement, SqlComments::standard) || (!_oneStatement && statement.find(';') != std::string::npos)
            || !PQenterPipelineMode(_conn))
            return std::nullopt;
        // The setting's query goes first: it takes the unnamed statement too.
        const bool queued = PQsendQueryParams(_conn, "SELECT current_setting('extra_float_digits')", 0, nullptr,
                                              nullptr, nullptr, nullptr, 0)
            && PQsendPrepare(_conn, "", statement.c_str(), 0, nullptr) && PQsendDescribePrepared(_conn, "");
        std::string failure = queued ? std::string() : PQerrorMessage(_conn);
        // Whatever was queued before a send failed is synced and read too, or pipeline mode
        // could not be left and the next statement would go into a half-sent pipeline. A
        // broken connection cannot sync: libpq fails every later statement plainly.
        const bool synced = PQpipelineSync(_conn);
        if (!synced && failure.empty())
            failure = PQerrorMessage(_conn);
        std::vector<Oid> types;
        // Read up to the sync; a broken connection gives only nothing.
        int nothing = 0;
        while (synced) {
            PGresult *result = PQgetResult(_conn);
            if (!result) {
                if (++nothing > 8 || PQstatus(_conn) != CONNECTION_OK)
                    break;
                continue;
            }
            const ExecStatusType status = PQresultStatus(result);
            if (status == PGRES_PIPELINE_SYNC) {
                PQclear(result);
                break;
            }
            if (status == PGRES_FATAL_ERROR && failure.empty())
                failure = errorText(result);
            else if (status == PGRES_COMMAND_OK)
                for (int c = 0; c < PQnfields(result); ++c)
                    types.push_back(PQftype(result, c));
            // The setting's row (libpq may hand it in the last statement's single-row mode).
            else if ((status == PGRES_TUPLES_OK || status == PGRES_SINGLE_TUPLE) && PQntuples(result) == 1)
                _settings.extraFloatDigits = std::atoi(PQgetvalue(result, 0, 0));
            PQclear(result);
        }
        PQexitPipelineMode(_conn);
        if (!failure.empty())
            throw EngineError(trimmed(failure));
        const char *zone = PQparameterStatus(_conn, "TimeZone");
        const char *dates = PQparameterStatus(_conn, "DateStyle");
        _settings.utc = zone && isUtc(zone);
        _settings.isoDates = dates && std::strncmp(dates, "ISO", 3) == 0;
        return pgBinaryReadable(types, _settings);
    }

    static bool isUtc(const char *zone)
    {
        for (const char *name : {"UTC", "Etc/UTC", "GMT", "Etc/GMT", "UCT", "Etc/UCT", "Universal", "Etc/Universal",
                                 "Zulu", "Etc/Zulu"})
            if (std::strcmp(zone, name) == 0)
                return true;
        return false;
    }

    // The next result. What was read goes to the converter before a wait on the server (not
    // while more is there already: every hand-over wakes the converter), and the rows written
    // so far go out once a batch's age passes without more (a fast stream keeps filling its
    // batch). Any other wait is libpq's own, which knows what TLS holds back.
    PGresult *nextResult()
    {
        while (PQisBusy(_conn) && PQconsumeInput(_conn) && PQisBusy(_conn)) {
            pollfd socket{PQsocket(_conn), POLLIN, 0};
            if (poll(&socket, 1, 0) > 0)
                continue;
            _converter.handOver();
            if (!_unflushed || _converter.stopped())
                break;
            if (poll(&socket, 1, static_cast<int>(ResultWriter::kBatchAge.count())) == 0) {
                _converter.flush();
                _unflushed = false;
            }
        }
        return PQgetResult(_conn);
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
    PgTextSettings _settings;
    // Rows went to the converter since it last flushed.
    bool _unflushed = false;
    PgRowConverter _converter;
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
