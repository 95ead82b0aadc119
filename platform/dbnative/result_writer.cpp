#include "result_writer.h"

#include "host.h"
#include "row_window.h"

namespace dbnative {
namespace {

struct HeaderBlock : db_query_header_t {
    std::vector<std::string> names;
    std::vector<db_query_column_t> columnStructs;
};

struct RowBlock : db_query_row_t {
    std::vector<Cell> cells;
    std::vector<db_query_value_t> valueStructs;
    std::shared_ptr<RowWindow> window;
};

} // namespace

ResultWriter::ResultWriter(int64_t port, std::shared_ptr<RowWindow> window)
    : _port(port), _window(std::move(window))
{
}

bool ResultWriter::header(const std::vector<Column> &columns, uint64_t affectedRows)
{
    if (stopped())
        return false;
    auto *block = new HeaderBlock;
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

bool ResultWriter::row(std::vector<Cell> cells)
{
    if (stopped())
        return false;
    if (!_window->acquire()) {
        _stopped = true;
        return false;
    }
    auto *block = new RowBlock;
    block->cells = std::move(cells);
    block->window = _window;
    block->valueStructs.resize(block->cells.size());
    for (size_t i = 0; i < block->cells.size(); ++i) {
        const Cell &cell = block->cells[i];
        db_query_value_t &value = block->valueStructs[i];
        value = {};
        value.type = cell.type;
        value.int_value = cell.integer;
        value.datetime_value = cell.integer;
        value.uint_value = cell.unsignedInteger;
        value.double_value = cell.real;
        value.float_value = static_cast<float>(cell.real);
        value.data = reinterpret_cast<const uint8_t *>(cell.bytes.data());
        value.length = static_cast<int32_t>(cell.bytes.size());
    }
    block->values = block->valueStructs.data();
    block->value_count = static_cast<int32_t>(block->valueStructs.size());
    if (!post(_port, DBNATIVE_STREAM_EVENT_ROW, reinterpret_cast<int64_t>(static_cast<db_query_row_t *>(block)))) {
        freeRow(block);
        _portClosed = true;
        return false;
    }
    return true;
}

void ResultWriter::error(const std::string &message)
{
    if (_portClosed || _finished)
        return;
    postText(_port, DBNATIVE_STREAM_EVENT_ERROR, message.c_str());
    _finished = _stopped = true;
}

void ResultWriter::cancel()
{
    if (_portClosed || _finished)
        return;
    if (!post(_port, DBNATIVE_STREAM_EVENT_CANCEL, 0))
        _portClosed = true;
}

void ResultWriter::done()
{
    if (_portClosed || _finished)
        return;
    post(_port, DBNATIVE_STREAM_EVENT_DONE, 0);
    _finished = _stopped = true;
}

void freeHeader(db_query_header_t *header)
{
    delete static_cast<HeaderBlock *>(header);
}

void freeRow(db_query_row_t *row)
{
    if (!row)
        return;
    auto *block = static_cast<RowBlock *>(row);
    std::shared_ptr<RowWindow> window = std::move(block->window);
    delete block;
    if (window)
        window->release();
}

} // namespace dbnative
