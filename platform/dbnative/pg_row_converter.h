#pragma once

#include "cell.h"
#include "pg_binary_cell.h"

#include <libpq-fe.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dbnative {

class ResultWriter;

// Writes a statement's results into its writer on a thread of its own, in the order they
// were added, while the engine's thread goes on reading the next ones from libpq: reading a
// row and writing it took about the same time, one after the other. The reader copies each
// row's cells and clears its PGresult at once (freed on another thread, every row's result
// went through malloc's lock); the copies go over in chunks, and before the reader may
// wait on the server. At most kChunks chunks wait, so a slow host holds the reading back.
class PgRowConverter {
public:
    static constexpr size_t kChunkBytes = 64 << 10;
    static constexpr size_t kChunks = 8;

    PgRowConverter();
    ~PgRowConverter();
    PgRowConverter(const PgRowConverter &) = delete;
    PgRowConverter &operator=(const PgRowConverter &) = delete;

    // Held over a statement's span: once it is gone, however the span was left (a throw),
    // the thread no longer writes into the statement's writer.
    class Span {
    public:
        explicit Span(PgRowConverter &converter) : _converter(converter) {}
        ~Span() { _converter.abandon(); }
        Span(const Span &) = delete;
        Span &operator=(const Span &) = delete;

    private:
        PgRowConverter &_converter;
    };

    // A statement's results go to out from now on; binary: its rows come in binary.
    [[nodiscard]] Span begin(ResultWriter &out, bool binary, const PgTextSettings &settings);
    // A result of the statement (a row, or its end); the caller clears it.
    void add(PGresult *result);
    // The rows so far go out to the host once written (the server is slow to send more).
    void flush();
    // Hands over what was added; the engine calls it before it may wait.
    void handOver();
    // Waits until everything added was written; rethrows a failure to write a row.
    void finish();
    // The writer stopped (a closed port or an aborted window), or a row failed.
    bool stopped() const { return _stopped.load(std::memory_order_acquire); }

private:
    // A chunk: records of a kind byte and what it needs, in order.
    enum Record : char { kRow = 'R', kTypes = 'T', kHeader = 'H', kFlush = 'F' };
    // Bytes that grow without being cleared first: the reader writes each row's room at once.
    class Records {
    public:
        Records() = default;
        Records(Records &&other) noexcept
            : _data(std::move(other._data)), _size(std::exchange(other._size, 0)),
              _capacity(std::exchange(other._capacity, 0))
        {
        }
        Records &operator=(Records &&other) noexcept
        {
            _data = std::move(other._data);
            _size = std::exchange(other._size, 0);
            _capacity = std::exchange(other._capacity, 0);
            return *this;
        }
        // Room for n more bytes, to be written.
        char *extend(size_t n)
        {
            if (_size + n > _capacity)
                grow(_size + n);
            char *at = _data.get() + _size;
            _size += n;
            return at;
        }
        void reserve(size_t capacity);
        const char *data() const { return _data.get(); }
        size_t size() const { return _size; }
        bool empty() const { return _size == 0; }

    private:
        void grow(size_t needed);
        std::unique_ptr<char[]> _data;
        size_t _size = 0;
        size_t _capacity = 0;
    };
    struct Chunk {
        Records records;
        std::vector<std::vector<Column>> headers;
    };

    // Drops what was not written yet and waits until the thread left the writer; nothing
    // after finish().
    void abandon();
    void work();
    void write(const Chunk &chunk);
    void writeRow(const char *&at);

    Chunk _local;
    bool _headerAdded = false;
    bool _typesAdded = false;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::deque<Chunk> _chunks;
    bool _busy = false;
    bool _quit = false;
    std::atomic<bool> _stopped{false};
    std::exception_ptr _failure;
    // Touched by the worker only while a statement runs; the types as the last record
    // of them said.
    ResultWriter *_out = nullptr;
    std::vector<Oid> _types;
    bool _binary = false;
    PgTextSettings _settings;
    std::string _scratch;
    std::thread _thread;
};

} // namespace dbnative
