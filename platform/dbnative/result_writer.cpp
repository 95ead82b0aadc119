/*
 * Gathers a statement's rows into one batch of contiguous buffers and posts headers, batches and
 * closing events to a port. beginRow() opens a batch when there is none, the cell calls append to
 * it, and endRow() hands it to flush() once a limit is reached. flush() takes a slot of the row
 * window before posting, and freeRows() gives it back, so a slow host makes the writer wait. A
 * posted block belongs to the receiver until it comes back through freeHeader() or freeRows(); a
 * refused one is freed here.
 */
#include "result_writer.h"

#include "host.h"
#include "row_window.h"

#include <algorithm>
#include <cstring>
#include <time.h>

namespace dbnative {
namespace {

// A batch's age is read at every row: the coarse clock is a read of memory and a few
// milliseconds fine, where the precise one took about 4 % of a fast stream's time.
std::chrono::nanoseconds coarseNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Owns the strings and the array that the plain header struct points to. Deriving from that struct
// lets freeHeader() cast the pointer back and delete the whole block.
struct HeaderBlock : db_query_header_t {
    std::vector<std::string> names;
    std::vector<db_query_column_t> columnStructs;
};

} // namespace

// Both end arrays are running totals: a row's cells start where the previous row ended. The rows
// ("ab", null) and ("c", 5) give bytes of length 11, cellEnds 2, 2, 3, 11 and rowEnds 2, 4.
struct RowsBlock : db_query_rows_t {
    std::vector<uint32_t> rowEnds;
    std::vector<uint64_t> cellEnds;
    std::vector<uint8_t> cellTypes;
    std::string bytes;
    std::shared_ptr<RowWindow> window;

    // Must run after the last append, because a growing vector or string moves its buffer and
    // would leave these pointers dangling.
    void expose()
    {
        row_ends = rowEnds.data();
        cell_ends = cellEnds.data();
        types = cellTypes.data();
        data = reinterpret_cast<const uint8_t *>(bytes.data());
        row_count = static_cast<int32_t>(rowEnds.size());
        cell_count = static_cast<int32_t>(cellEnds.size());
    }
};

ResultWriter::ResultWriter(int64_t port, std::shared_ptr<RowWindow> window)
    : _port(port), _window(std::move(window))
{
}

// Defined here because the header only declares RowsBlock, and the unique_ptr needs the full type
// to delete it.
ResultWriter::~ResultWriter() = default;

// Rows still gathered are posted first, so they reach the host ahead of the header of the next
// result.
bool ResultWriter::header(const std::vector<Column> &columns, uint64_t affectedRows)
{
    if (!flush())
        return false;
    auto *block = new HeaderBlock;
    // The reserve is needed for correctness: short strings keep their characters inside the
    // object, so a reallocation of names would invalidate the c_str() pointers already stored.
    block->names.reserve(columns.size());
    block->columnStructs.reserve(columns.size());
    for (const Column &column : columns) {
        block->names.push_back(column.name);
        block->columnStructs.push_back({block->names.back().c_str(), column.type});
    }
    block->columns = block->columnStructs.data();
    block->column_count = static_cast<int32_t>(block->columnStructs.size());
    block->affected_rows = affectedRows;
    if (!post(_port, DBNATIVE_STREAM_EVENT_HEADER, reinterpret_cast<int64_t>(static_cast<db_query_header_t *>(block)))) {
        delete block;
        _portClosed = true;
        return false;
    }
    _headerSent = true;
    return true;
}

void ResultWriter::beginRow()
{
    if (!_batch) {
        _batch = std::make_unique<RowsBlock>();
        _batch->rowEnds.reserve(_batchRows);
        // Twice the last batch, because flush() doubles the row limit until it reaches the
        // maximum.
        _batch->cellEnds.reserve(2 * _lastCells);
        _batch->cellTypes.reserve(2 * _lastCells);
        // The extra quarter leaves room for the row that crosses the limit. After a batch of
        // 900000 bytes this reserves 1310720, not 1800000.
        _batch->bytes.reserve(std::min(2 * _lastBytes, kMaxBatchBytes + kMaxBatchBytes / 4));
        _batchStarted = coarseNow();
    }
}

// Needs an open batch. A null and an empty string both repeat the previous end, so the type alone
// tells them apart.
void ResultWriter::cell(uint8_t type, const void *data, size_t length)
{
    if (length)
        _batch->bytes.append(static_cast<const char *>(data), length);
    _batch->cellTypes.push_back(type);
    _batch->cellEnds.push_back(_batch->bytes.size());
}

void ResultWriter::null()
{
    cell(DBNATIVE_QUERY_VALUE_NULL, nullptr, 0);
}

void ResultWriter::text(const char *data, size_t length)
{
    cell(DBNATIVE_QUERY_VALUE_STRING, data, length);
}

void ResultWriter::blob(const char *data, size_t length)
{
    cell(DBNATIVE_QUERY_VALUE_BYTES, data, length);
}

// The eight bytes are copied in the machine's own byte order; the other fixed-size values go the
// same way.
void ResultWriter::signedInt(int64_t value)
{
    cell(DBNATIVE_QUERY_VALUE_INT, &value, sizeof value);
}

void ResultWriter::unsignedInt(uint64_t value)
{
    cell(DBNATIVE_QUERY_VALUE_UINT, &value, sizeof value);
}

void ResultWriter::number(double value)
{
    cell(DBNATIVE_QUERY_VALUE_DOUBLE, &value, sizeof value);
}

void ResultWriter::dateTime(int64_t millis)
{
    cell(DBNATIVE_QUERY_VALUE_DATETIME, &millis, sizeof millis);
}

// The limits are checked after a whole row, so a batch never splits a row but can exceed
// kMaxBatchBytes by the last one. The age is also looked at only here: when no further row comes,
// the caller has to flush().
bool ResultWriter::endRow()
{
    _batch->rowEnds.push_back(static_cast<uint32_t>(_batch->cellEnds.size()));
    if (_batch->rowEnds.size() >= _batchRows || _batch->bytes.size() >= kMaxBatchBytes
        || coarseNow() - _batchStarted >= kBatchAge)
        return flush();
    return !stopped();
}

bool ResultWriter::row(const std::vector<Cell> &cells)
{
    if (stopped())
        return false;
    beginRow();
    for (const Cell &value : cells) {
        switch (value.type) {
        case DBNATIVE_QUERY_VALUE_NULL: null(); break;
        case DBNATIVE_QUERY_VALUE_INT: signedInt(value.integer); break;
        case DBNATIVE_QUERY_VALUE_UINT: unsignedInt(value.unsignedInteger); break;
        case DBNATIVE_QUERY_VALUE_DOUBLE: number(value.real); break;
        case DBNATIVE_QUERY_VALUE_DATETIME: dateTime(value.integer); break;
        case DBNATIVE_QUERY_VALUE_BYTES: blob(value.bytes.data(), value.bytes.size()); break;
        // Other types, such as JSON, go out as strings.
        default: text(value.bytes.data(), value.bytes.size()); break;
        }
    }
    return endRow();
}

bool ResultWriter::hasPendingRows() const
{
    return _batch && !_batch->rowEnds.empty();
}

// Returns true when there was nothing to post. Once stopped, it drops the gathered rows.
bool ResultWriter::flush()
{
    if (stopped()) {
        _batch.reset();
        return false;
    }
    if (!hasPendingRows())
        return true;
    // Blocks until the host has freed a batch or the window is aborted. An abort sets _stopped but
    // not _portClosed, so error(), cancel() and done() can still post their event.
    if (!_window->acquire()) {
        _batch.reset();
        _stopped = true;
        return false;
    }
    _lastBytes = _batch->bytes.size();
    _lastCells = _batch->cellEnds.size();
    RowsBlock *block = _batch.release();
    // Set before the post, since the host may free the block at once. The shared pointer keeps the
    // window alive for that even when the writer is already gone.
    block->window = _window;
    block->expose();
    // Batches grow until they are full size: the first rows go out at once.
    _batchRows = std::min(_batchRows * 2, kMaxBatchRows);
    if (!post(_port, DBNATIVE_STREAM_EVENT_ROWS, reinterpret_cast<int64_t>(static_cast<db_query_rows_t *>(block)))) {
        // Also returns the slot acquired above.
        freeRows(block);
        _portClosed = true;
        return false;
    }
    return true;
}

// The rows gathered before the failure go out first. After that flush() only a closed port
// matters, so an aborted window still gets its error event.
void ResultWriter::error(const std::string &message)
{
    if (_portClosed || _finished)
        return;
    flush();
    if (_portClosed)
        return;
    postText(_port, DBNATIVE_STREAM_EVENT_ERROR, message.c_str());
    _finished = _stopped = true;
}

// Leaves _finished unset, so a later error() or done() still posts.
void ResultWriter::cancel()
{
    if (_portClosed || _finished)
        return;
    flush();
    if (!_portClosed && !post(_port, DBNATIVE_STREAM_EVENT_CANCEL, 0))
        _portClosed = true;
}

void ResultWriter::done()
{
    if (_portClosed || _finished)
        return;
    flush();
    if (_portClosed)
        return;
    post(_port, DBNATIVE_STREAM_EVENT_DONE, 0);
    _finished = _stopped = true;
}

void freeHeader(db_query_header_t *header)
{
    delete static_cast<HeaderBlock *>(header);
}

void freeRows(db_query_rows_t *rows)
{
    if (!rows)
        return;
    auto *block = static_cast<RowsBlock *>(rows);
    // Moved out so that the slot is released only after the batch's memory is gone; the window
    // would otherwise admit a new batch while this one still exists.
    std::shared_ptr<RowWindow> window = std::move(block->window);
    delete block;
    if (window)
        window->release();
}

} // namespace dbnative
