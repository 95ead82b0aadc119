#pragma once

#include "cell.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace dbnative {

class RowWindow;
struct RowsBlock;

// Posts one statement's replies on its port. Rows are gathered into batches (contiguous
// buffers with offsets) and posted as ROWS replies: when a batch is full, when its first
// row has waited kBatchAge, before an error, a cancel or the end, and when the engine
// calls flush() before it waits on the server. Once a post is refused (the host closed
// the port) or the window was aborted (the connection closes), stopped() says so and the
// engine ends the statement; only a closed port also silences the closing reply.
class ResultWriter {
public:
    static constexpr uint32_t kFirstBatchRows = 64;
    static constexpr uint32_t kMaxBatchRows = 4096;
    static constexpr size_t kMaxBatchBytes = 1 << 20;
    static constexpr std::chrono::milliseconds kBatchAge{10};

    ResultWriter(int64_t port, std::shared_ptr<RowWindow> window);
    ~ResultWriter();
    ResultWriter(const ResultWriter &) = delete;
    ResultWriter &operator=(const ResultWriter &) = delete;

    bool header(const std::vector<Column> &columns, uint64_t affectedRows);

    // A row cell by cell: beginRow(), one call per cell, endRow() (false once stopped).
    void beginRow();
    void null();
    void text(const char *data, size_t length);
    void blob(const char *data, size_t length);
    void signedInt(int64_t value);
    void unsignedInt(uint64_t value);
    void number(double value);
    void dateTime(int64_t millis);
    bool endRow();
    // The same for a row of cells.
    bool row(const std::vector<Cell> &cells);
    // Posts the rows gathered so far; false once stopped.
    bool flush();
    bool hasPendingRows() const;

    void error(const std::string &message);
    void cancel();
    void done();

    bool stopped() const { return _stopped || _portClosed; }
    bool headerSent() const { return _headerSent; }

private:
    void cell(uint8_t type, const void *data, size_t length);

    int64_t _port;
    std::shared_ptr<RowWindow> _window;
    std::unique_ptr<RowsBlock> _batch;
    uint32_t _batchRows = kFirstBatchRows;
    // The last batch's sizes, so the next one is allocated once.
    size_t _lastBytes = 0;
    size_t _lastCells = 0;
    std::chrono::nanoseconds _batchStarted{};
    bool _stopped = false;
    bool _portClosed = false;
    bool _finished = false;
    bool _headerSent = false;
};

void freeHeader(db_query_header_t *header);
void freeRows(db_query_rows_t *rows);

} // namespace dbnative
