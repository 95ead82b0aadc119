// A stand-in libdbnative that answers with scripted replies, so the app's decoding and its
// error paths can be driven exactly. A statement (after its leading comment) is a list of
// steps separated by blanks, posted in order from a thread of the library, as the real one
// answers:
//   header:a,b       HEADER with columns a and b (char), 0 rows affected
//   header#7         HEADER without columns, 7 rows affected
//   row:T=V|T=V      ROW of cells; T: null, str, bytes (V in hex), int, uint, float, double, dt, kind<N>
//   error:TEXT       ERROR with TEXT (%20 for a blank); error0: ERROR with payload 0
//   cancel, done     CANCEL, DONE; kind:N posts kind N with payload 0; missing:N kind N with payload 0
//   echo             HEADER "statement" and a ROW holding the whole statement text as received
// The DSN of an open: "ok" answers CONN_OPEN_OK with handle 42, "fail:TEXT" CONN_ERROR, and
// "kind:N" kind N. fake_dbnative_outstanding() counts payloads not yet freed.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Callback table handed over by the host. dbnative_init_host_api() reads it through a void
// pointer, so the order and widths of these fields must match the host's. The arguments of post
// are context, port, kind and payload.
struct FakeHost {
    int32_t version;
    void *context;
    int32_t (*post)(void *, int64_t, int64_t, int64_t);
};

struct FakeColumn {
    const char *name;
    int32_t type;
};
struct FakeHeader {
    FakeColumn *columns;
    int32_t count;
    uint64_t affected;
};
// One cell. The type says which field counts: 1 bytes in data, 2 i, 3 u, 4 f, 5 d, 6 dt, 7 text in
// data. For bytes and text, length gives the size. data must be null or come from malloc, because
// freeing a row calls free() on it for every cell.
struct FakeValue {
    int32_t type;
    int64_t i;
    uint64_t u;
    float f;
    double d;
    int64_t dt;
    const uint8_t *data;
    int32_t length;
};
struct FakeRow {
    FakeValue *values;
    int32_t count;
};

// Set by dbnative_init_host_api(), which has to run before any call that posts a reply.
FakeHost fakeHost;
// Goes up in send() and down in the three free functions. It is atomic because replies are sent
// from detached threads.
std::atomic<int> outstanding{0};
std::atomic<int> closes{0};

// Uses malloc because the free functions release these copies with free(); a buffer from new would
// not match.
char *copyText(const std::string &text)
{
    char *copy = static_cast<char *>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // "a%20b" becomes "a b": the match adds one blank, then i += 2 and the loop's own step
        // pass over the three characters. Other percent sequences are copied as they stand.
        if (text.compare(i, 3, "%20") == 0) {
            out.push_back(' ');
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

void send(int64_t port, int64_t kind, int64_t payload)
{
    if (fakeHost.post(fakeHost.context, port, kind, payload) != 0)
        return;
    // Kind 4 carries a connection handle, not memory, so there is nothing to free and it is not
    // counted. A payload of 0 is not counted either.
    if (payload != 0 && kind != 4)
        ++outstanding;
}

// "a,b" gives two columns. An empty spec gives none, which is how header#7 reports 7 affected rows
// without columns. The array has one element more than count, and the free function does not look
// at it.
FakeHeader *makeHeader(const std::string &spec, uint64_t affected)
{
    auto *header = new FakeHeader{nullptr, 0, affected};
    std::vector<std::string> names;
    std::stringstream in(spec);
    for (std::string name; std::getline(in, name, ',');)
        names.push_back(name);
    header->count = static_cast<int32_t>(names.size());
    header->columns = new FakeColumn[names.size() + 1];
    // A column named "n" gets type 0 and the others type 1, so a script chooses the type by the
    // name.
    for (size_t i = 0; i < names.size(); ++i)
        header->columns[i] = {copyText(names[i]), names[i] == "n" ? 0 : 1};
    return header;
}

// "int=5|str=a%20b" gives two cells: type 2 with i = 5, and type 7 with length 3. Only the first
// '=' splits a cell, so a value may contain more of them, but no '|'.
FakeRow *makeRow(const std::string &spec)
{
    std::vector<FakeValue> values;
    std::stringstream in(spec);
    for (std::string cell; std::getline(in, cell, '|');) {
        const size_t eq = cell.find('=');
        const std::string type = cell.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : unescape(cell.substr(eq + 1));
        // Zeroed, so "null" and unknown types stay at type 0 with null data, which free() accepts.
        FakeValue v{};
        if (type == "str") {
            v.type = 7;
            v.data = reinterpret_cast<const uint8_t *>(copyText(value));
            v.length = static_cast<int32_t>(value.size());
        } else if (type == "bytes") {
            v.type = 1;
            auto *bytes = static_cast<uint8_t *>(std::malloc(value.size() / 2 + 1));
            // Two hex digits make one byte: "0aff" gives 0x0a and 0xff with length 2. An odd last
            // digit is dropped.
            for (size_t i = 0; i + 1 < value.size(); i += 2)
                bytes[i / 2] = static_cast<uint8_t>(std::stoi(value.substr(i, 2), nullptr, 16));
            v.data = bytes;
            v.length = static_cast<int32_t>(value.size() / 2);
        } else if (type == "int") {
            v.type = 2;
            v.i = std::stoll(value);
        } else if (type == "uint") {
            v.type = 3;
            v.u = std::stoull(value);
        } else if (type == "float") {
            v.type = 4;
            v.f = std::stof(value);
        } else if (type == "double") {
            v.type = 5;
            v.d = std::stod(value);
        } else if (type == "dt") {
            v.type = 6;
            v.dt = std::stoll(value);
        } else if (type.rfind("kind", 0) == 0) {
            v.type = std::stoi(type.substr(4));
        }
        values.push_back(v);
    }
    auto *row = new FakeRow{new FakeValue[values.size() + 1], static_cast<int32_t>(values.size())};
    // Copies the pointers, not the buffers, so the row now owns them.
    std::copy(values.begin(), values.end(), row->values);
    return row;
}

// Runs one script on its own thread. Numbers in it must parse, because an exception from
// std::stoll or its relatives would leave the thread and end the process. Unknown steps are
// skipped without a reply.
void play(std::string script, int64_t port)
{
    // Kept before the leading comment is cut off, so that echo can return the statement exactly as
    // it arrived.
    const std::string received = script;
    const size_t tagEnd = script.find("*/");
    if (script.rfind("/*", 0) == 0 && tagEnd != std::string::npos)
        script = script.substr(tagEnd + 2);
    std::stringstream in(script);
    // Steps split at white space, so a blank inside an argument has to be written as %20.
    for (std::string step; in >> step;) {
        const size_t colon = step.find(':');
        const std::string verb = step.substr(0, colon);
        const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
        if (verb == "header") {
            send(port, 0, reinterpret_cast<int64_t>(makeHeader(arg, 0)));
        } else if (verb.rfind("header#", 0) == 0) {
            // The verb is "header#7" here, since the step has no colon; the number starts at index
            // 7.
            send(port, 0, reinterpret_cast<int64_t>(makeHeader("", std::stoull(verb.substr(7)))));
        } else if (verb == "row") {
            send(port, 1, reinterpret_cast<int64_t>(makeRow(arg)));
        } else if (verb == "error") {
            send(port, 2, reinterpret_cast<int64_t>(copyText(unescape(arg))));
        } else if (verb == "error0") {
            send(port, 2, 0);
        } else if (verb == "cancel") {
            send(port, 8, 0);
        } else if (verb == "done") {
            send(port, 3, 0);
        } else if (verb == "echo") {
            send(port, 0, reinterpret_cast<int64_t>(makeHeader("statement", 0)));
            auto *row = new FakeRow{new FakeValue[1], 1};
            row->values[0] = FakeValue{};
            row->values[0].type = 7;
            row->values[0].data = reinterpret_cast<const uint8_t *>(copyText(received));
            row->values[0].length = static_cast<int32_t>(received.size());
            send(port, 1, reinterpret_cast<int64_t>(row));
        } else if (verb == "kind" || verb == "missing") {
            send(port, std::stoll(arg), 0);
        }
    }
}

} // namespace

extern "C" {

// Copies the table, so the host's struct need not outlive the call, but the context it points to
// must. Version 1 returns 0 and other versions 7; the table is stored in both cases.
__attribute__((visibility("default"))) int dbnative_init_host_api(void *api)
{
    fakeHost = *static_cast<FakeHost *>(api);
    return fakeHost.version == 1 ? 0 : 7;
}

__attribute__((visibility("default"))) void dbnative_conn_open_async(int32_t, const char *dsn, int64_t port)
{
    // Copied before the thread starts, as the caller's buffer may be gone by the time it runs. A
    // DSN that matches none of the forms gets no reply at all.
    const std::string text = dsn;
    std::thread([text, port] {
        if (text == "ok")
            send(port, 4, 42);
        else if (text.rfind("fail:", 0) == 0)
            send(port, 6, reinterpret_cast<int64_t>(copyText(unescape(text.substr(5)))));
        else if (text.rfind("kind:", 0) == 0)
            send(port, std::stoll(text.substr(5)), 0);
    }).detach();
}

// The handle and the last argument are ignored. The statement is copied into a string before this
// returns, so the caller may release it at once.
__attribute__((visibility("default"))) void dbnative_query_stream(int64_t, const char *statement, int64_t port, int32_t)
{
    std::thread(play, std::string(statement), port).detach();
}

// Only posts kind 7. It does not stop a script that is still playing; a cancelled query has to be
// scripted with the cancel step.
__attribute__((visibility("default"))) void dbnative_conn_kill_async(int64_t, int64_t port)
{
    std::thread(send, port, 7, 0).detach();
}

__attribute__((visibility("default"))) void dbnative_conn_close_async(int64_t, int64_t port)
{
    // Counted at the call, before the reply is posted.
    ++closes;
    std::thread(send, port, 5, 0).detach();
}

// For the text payloads of kinds 2 and 6. The payload 0 of error0 was never counted, so passing it
// here would put the count off by one.
__attribute__((visibility("default"))) void dbnative_free_cstr(char *text)
{
    --outstanding;
    std::free(text);
}

__attribute__((visibility("default"))) void dbnative_free_query_header(void *payload)
{
    --outstanding;
    auto *header = static_cast<FakeHeader *>(payload);
    for (int32_t i = 0; i < header->count; ++i)
        std::free(const_cast<char *>(header->columns[i].name));
    delete[] header->columns;
    delete header;
}

// Frees the data of every cell, whatever its type; number cells hold null there.
__attribute__((visibility("default"))) void dbnative_free_query_row(void *payload)
{
    --outstanding;
    auto *row = static_cast<FakeRow *>(payload);
    for (int32_t i = 0; i < row->count; ++i)
        std::free(const_cast<uint8_t *>(row->values[i].data));
    delete[] row->values;
    delete row;
}

__attribute__((visibility("default"))) int fake_dbnative_outstanding()
{
    return outstanding.load();
}

// Like the outstanding count, this is not reset between tests, so compare it with a value read
// earlier.
__attribute__((visibility("default"))) int fake_dbnative_closes()
{
    return closes.load();
}
}
