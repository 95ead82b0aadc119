#pragma once

#include <memory>
#include <stdexcept>
#include <string>

namespace dbnative {

class ResultWriter;

// A failure reported to the host as its error text.
class EngineError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One open connection of an engine. run() is called on the connection's worker thread,
// one statement at a time; interrupt() from any thread while a statement runs.
class Engine {
public:
    virtual ~Engine() = default;

    // Sends a HEADER (zero columns for a statement without result set), its rows, and
    // returns; a failure throws EngineError. Stops early once the writer is stopped.
    // wholeResult: every row will be read, so a round trip spent first to fetch them
    // faster pays; otherwise the statement goes in one.
    virtual void run(const std::string &statement, bool wholeResult, ResultWriter &out) = 0;
    // Asks the server to stop the running statement; false when the engine cannot.
    virtual bool interrupt() = 0;
    // The connection is closing: make a running statement return, by whatever means.
    virtual void abort() { interrupt(); }
};

// Opens a connection; throws EngineError. oneStatement: a statement text may hold only one
// statement (connections of shared profiles).
std::unique_ptr<Engine> openEngine(int type, const std::string &dsn, bool oneStatement);

} // namespace dbnative
