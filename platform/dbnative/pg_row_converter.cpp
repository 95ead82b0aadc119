/*
 * Takes rows from the thread that reads libpq and writes them to a ResultWriter on a thread of its
 * own. add packs results into a local chunk of tagged records, handOver queues the chunk, and work
 * takes chunks in order and replays them through write and writeRow. The queue, the busy flag and
 * the failure are shared under _mutex, with _changed signalling every change of them. A run is
 * begin, then add and flush as needed, then finish, which waits for the last chunk and rethrows
 * what the writing threw; abandon drops a run instead.
 */
#include "pg_row_converter.h"

#include "result_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace dbnative {
namespace {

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
    // Booleans land here too, as their cells are written as the words true and false.
    default:
        return DBNATIVE_COLUMN_CHAR;
    }
}

// A cell of a text row, its value as the server wrote it.
void writeCell(Oid type, const char *text, size_t length, ResultWriter &out)
{
    switch (type) {
    case kInt2: case kInt4: case kInt8: case kOid:
        // The cell lies among packed records with no terminator after it, and strtoll needs one,
        // hence the copy.
        return out.signedInt(std::strtoll(std::string(text, length).c_str(), nullptr, 10));
    case kBool:
        return length && text[0] == 't' ? out.text("true", 4) : out.text("false", 5);
    case kBytea: {
        size_t size = 0;
        const std::string escaped(text, length);
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(escaped.c_str()), &size);
        out.blob(reinterpret_cast<const char *>(bytes), size);
        PQfreemem(bytes);
        return;
    }
    default:
        // Numerics and floats too: the server's own text is what psql shows ("1", "1e+100").
        return out.text(text, length);
    }
}

// Records are packed without padding, so values go in and out by memcpy, not through a cast
// pointer. take must name the same type as the put that wrote the value, or everything after it is
// misread.
template <typename T, typename Records>
void put(Records &records, T value)
{
    std::memcpy(records.extend(sizeof value), &value, sizeof value);
}

// Most binary cells are 8 bytes (integers, floats, times) or 1 (booleans): a copy of a
// fixed size is a few instructions, a call to memcpy of any size several times that.
void copyValue(char *to, const char *from, size_t length)
{
    switch (length) {
    case 8:
        std::memcpy(to, from, 8);
        break;
    case 4:
        std::memcpy(to, from, 4);
        break;
    case 1:
        *to = *from;
        break;
    default:
        std::memcpy(to, from, length);
        break;
    }
}

template <typename T>
T take(const char *&at)
{
    T value;
    std::memcpy(&value, at, sizeof value);
    at += sizeof value;
    return value;
}

} // namespace

void PgRowConverter::Records::reserve(size_t capacity)
{
    if (capacity > _capacity)
        grow(capacity);
}

// needed is the total capacity, not the extra room. Growing moves the bytes, so a pointer got from
// extend holds only until the next extend. Doubling keeps the number of copies small as a chunk
// fills.
void PgRowConverter::Records::grow(size_t needed)
{
    const size_t capacity = std::max({needed, _capacity * 2, size_t(1024)});
    std::unique_ptr<char[]> data = std::make_unique_for_overwrite<char[]>(capacity);
    if (_size > 0)
        std::memcpy(data.get(), _data.get(), _size);
    _data = std::move(data);
    _capacity = capacity;
}

// The thread may enter work before the constructor returns, so the members it uses have to be
// initialized before _thread.
PgRowConverter::PgRowConverter() : _thread([this] { work(); }) {}

PgRowConverter::~PgRowConverter()
{
    {
        // Set under the lock, or the worker could check _quit, miss the change and then sleep
        // through the notification.
        std::lock_guard lock(_mutex);
        _quit = true;
    }
    _changed.notify_all();
    _thread.join();
}
PgRowConverter::Span PgRowConverter::begin(ResultWriter &out, bool binary, const PgTextSettings &settings)
{
    std::lock_guard lock(_mutex);
    _out = &out;
    _binary = binary;
    _settings = settings;
    _headerAdded = false;
    _typesAdded = false;
    _failure = nullptr;
    // A writer that has already stopped makes add drop its results from the start.
    _stopped.store(out.stopped(), std::memory_order_release);
    return Span(*this);
}

void PgRowConverter::add(PGresult *result)
{
    if (stopped())
        return;
    const ExecStatusType status = PQresultStatus(result);
    // One header per run, from the first result. A command's result already carries its row count,
    // while a single row comes before the count is known and is given 0.
    if (!_headerAdded) {
        _headerAdded = true;
        std::vector<Column> columns;
        for (int c = 0; c < PQnfields(result); ++c)
            columns.push_back({PQfname(result, c), pgColumnType(PQftype(result, c))});
        *_local.records.extend(1) = kHeader;
        put<uint64_t>(_local.records, status == PGRES_SINGLE_TUPLE ? 0 : std::strtoull(PQcmdTuples(result), nullptr, 10));
        _local.headers.push_back(std::move(columns));
    }
    if (status != PGRES_SINGLE_TUPLE) {
        // A result set ended; the next one (a text of several statements) has types of its own.
        _typesAdded = false;
        return;
    }
    const int columns = PQnfields(result);
    if (!_typesAdded) {
        _typesAdded = true;
        *_local.records.extend(1) = kTypes;
        put<int32_t>(_local.records, columns);
        for (int c = 0; c < columns; ++c)
            put<Oid>(_local.records, PQftype(result, c));
    }
    *_local.records.extend(1) = kRow;
    // Each cell is a 4-byte length and its bytes, with -1 for NULL, so an empty value (0) stays
    // distinct from it. libpq reports length 0 for both, which is why only then is PQgetisnull
    // asked.
    for (int c = 0; c < columns; ++c) {
        int32_t length = PQgetlength(result, 0, c);
        if (length == 0 && PQgetisnull(result, 0, c))
            length = -1;
        char *out = _local.records.extend(sizeof length + size_t(std::max(length, 0)));
        std::memcpy(out, &length, sizeof length);
        if (length > 0)
            copyValue(out + sizeof length, PQgetvalue(result, 0, c), size_t(length));
    }
    // Checked after a whole row, so that a row is never split between chunks.
    if (_local.records.size() >= kChunkBytes)
        handOver();
}

void PgRowConverter::flush()
{
    *_local.records.extend(1) = kFlush;
    handOver();
}

void PgRowConverter::handOver()
{
    if (_local.records.empty())
        return;
    std::unique_lock lock(_mutex);
    // Holds the reader back while kChunks chunks are waiting, which bounds the memory when writing
    // is slower than the server. After a stop there is no wait; the worker takes such chunks
    // without writing them.
    _changed.wait(lock, [this] { return _chunks.size() < kChunks || stopped(); });
    _chunks.push_back(std::move(_local));
    _local = {};
    lock.unlock();
    _changed.notify_all();
    // The extra quarter leaves room for the row that crosses the limit, so the buffer rarely has
    // to grow.
    _local.records.reserve(kChunkBytes + kChunkBytes / 4);
}

void PgRowConverter::finish()
{
    handOver();
    std::unique_lock lock(_mutex);
    // An empty queue isn't enough: the last chunk has left it but may still be being written, and
    // the writer must stay in place until then.
    _changed.wait(lock, [this] { return _chunks.empty() && !_busy; });
    _out = nullptr;
    if (_failure)
        std::rethrow_exception(std::exchange(_failure, nullptr));
}

void PgRowConverter::abandon()
{
    std::unique_lock lock(_mutex);
    // Nothing to drop once finish has ended the run.
    if (!_out)
        return;
    _local = {};
    _stopped.store(true, std::memory_order_release);
    _chunks.clear();
    // The chunk in hand can't be taken back, so this waits until the worker no longer uses the
    // writer.
    _changed.wait(lock, [this] { return !_busy; });
    _out = nullptr;
    _failure = nullptr;
}

void PgRowConverter::work()
{
    std::unique_lock lock(_mutex);
    for (;;) {
        _changed.wait(lock, [this] { return _quit || !_chunks.empty(); });
        // Woken with nothing queued means _quit; chunks still queued are taken first.
        if (_chunks.empty())
            return;
        const Chunk chunk = std::move(_chunks.front());
        _chunks.pop_front();
        // Set under the same lock as the pop, so finish can't see an empty queue and an idle
        // worker while a chunk is in hand.
        _busy = true;
        lock.unlock();
        _changed.notify_all();
        std::exception_ptr failure;
        try {
            if (!stopped())
                write(chunk);
        } catch (...) {
            // An exception leaving the thread would end the process, so it is kept for finish to
            // rethrow on the caller's thread.
            failure = std::current_exception();
            _stopped.store(true, std::memory_order_release);
        }
        lock.lock();
        if (failure && !_failure)
            _failure = failure;
        _busy = false;
        _changed.notify_all();
    }
}

void PgRowConverter::write(const Chunk &chunk)
{
    ResultWriter &out = *_out;
    const char *at = chunk.records.data();
    const char *end = at + chunk.records.size();
    size_t header = 0;
    while (at < end && !out.stopped()) {
        switch (*at++) {
        case kHeader: {
            const uint64_t affected = take<uint64_t>(at);
            out.header(chunk.headers.at(header++), affected);
            break;
        }
        case kFlush:
            out.flush();
            break;
        case kTypes:
            // _types outlives the chunk: later chunks hold rows without repeating the types, until
            // the next result set sends its own.
            _types.resize(size_t(take<int32_t>(at)));
            for (Oid &type : _types)
                type = take<Oid>(at);
            break;
        default:
            writeRow(at);
            break;
        }
    }
    // Passes the writer's stop on to the reading side, where add then ignores further rows.
    if (out.stopped())
        _stopped.store(true, std::memory_order_release);
}

// Moves at past the row, to the tag of the next record. The row has no cell count of its own, so
// _types must match the columns that add packed.
void PgRowConverter::writeRow(const char *&at)
{
    ResultWriter &out = *_out;
    out.beginRow();
    for (const Oid type : _types) {
        const int32_t length = take<int32_t>(at);
        if (length < 0) {
            out.null();
            continue;
        }
        if (_binary)
            writePgBinaryCell(type, at, size_t(length), _settings, _scratch, out);
        else
            writeCell(type, at, size_t(length), out);
        at += length;
    }
    out.endRow();
}

} // namespace dbnative
