// The DEC/ANSI input state machine: one table of (action, next state) per state and byte,
// UTF-8 decoding in the ground state, bounded parameter and string buffers.
// The sink (the terminal) receives printable runs, controls and complete sequences.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvex::vt {

struct Params {
    static constexpr int kMax = 32;
    static constexpr int32_t kMissing = -1;
    int count = 0;
    int32_t value[kMax]{};
    uint32_t subMask = 0; // bit i: value i followed a ':' (a sub-parameter of the one before)

    int32_t get(int i, int32_t fallback) const
    {
        return i < count && value[i] != kMissing ? value[i] : fallback;
    }
    // Like get, but 0 also counts as the default (cursor counts and the like).
    int32_t count1(int i) const { return i < count ? std::max(value[i], 1) : 1; } // (kMissing is below 1)
    bool isSub(int i) const { return i < count && (subMask >> i) & 1; }
};

enum class ParserState : uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    IgnoredString, // SOS, PM, APC: read and dropped
    Count
};

class Parser {
public:
    static constexpr size_t kMaxString = 8192;

    // Answers where it stopped: the end, or earlier once the sink's pieceFull() says so.
    template <typename Sink>
    const uint8_t *feed(const uint8_t *p, size_t len, Sink &sink);

    ParserState state() const { return _state; }
    void reset()
    {
        _state = ParserState::Ground;
        _utf8Need = 0;
        clearSequence();
    }

private:
    enum Action : uint8_t {
        None,
        Ignore,
        Execute,
        Collect,
        Prefix,
        Param,
        EscDispatch,
        CsiDispatch,
        Put,
        Cancel,
    };
    struct Step {
        uint8_t action;
        ParserState next;
    };
    using Table = std::array<std::array<Step, 256>, size_t(ParserState::Count)>;
    static Table buildTable();
    static const Table kTable;

    template <typename Sink>
    void step(uint8_t byte, Sink &sink);
    template <typename Sink>
    void enter(ParserState next, Sink &sink);
    void clearSequence()
    {
        _params.count = 0;
        _params.subMask = 0;
        _paramOverflow = false;
        _interCount = 0;
        _interOverflow = false;
        _prefix = 0;
        _stringLen = 0;
        _oscBel = false;
        _cancelled = false;
    }
    void param(uint8_t byte);

    ParserState _state = ParserState::Ground;
    Params _params;
    bool _paramOverflow = false;
    uint8_t _inter[2]{};
    int _interCount = 0;
    bool _interOverflow = false;
    uint8_t _prefix = 0;
    uint8_t _dcsFinal = 0;
    char _string[kMaxString];
    size_t _stringLen = 0;
    bool _oscBel = false; // BEL, not ST, ended the OSC: answers end the same way
    bool _cancelled = false;
    uint32_t _utf8 = 0;
    int _utf8Need = 0;
    uint32_t _utf8Min = 0;
};

inline void Parser::param(uint8_t byte)
{
    if (_paramOverflow)
        return;
    if (_params.count == 0) {
        _params.count = 1;
        _params.value[0] = Params::kMissing;
    }
    if (byte >= '0' && byte <= '9') {
        int32_t &v = _params.value[_params.count - 1];
        const int32_t next = (v == Params::kMissing ? 0 : v) * 10 + (byte - '0');
        v = next > 65535 ? 65535 : next;
        return;
    }
    if (_params.count == Params::kMax) {
        _paramOverflow = true; // extra parameters are dropped
        return;
    }
    if (byte == ':')
        _params.subMask |= 1u << _params.count;
    _params.value[_params.count++] = Params::kMissing;
}

// The rest of a control sequence after its ESC [, when it is all here: a private marker or
// none, numbers split by ';' (no more than are kept) and the final byte. Its parameters are
// read as the table would read them, and the answer is the byte after it. Anything else
// (sub-parameters, intermediates, a control inside, the end of the input) answers null, and
// the sequence goes the general way.
inline const uint8_t *readWholeCsi(const uint8_t *p, const uint8_t *end, Params &params, uint8_t &prefix)
{
    prefix = 0;
    if (p < end && *p >= '<' && *p <= '?')
        prefix = *p++;
    int count = 0;
    if (p < end && (uint32_t(*p) - '0' <= 9 || *p == ';')) {
        for (;;) {
            int32_t v = Params::kMissing;
            uint32_t digit = p < end ? uint32_t(*p) - '0' : 10;
            if (digit <= 9) {
                v = 0;
                do
                    v = std::min(v * 10 + int32_t(digit), 65535);
                while (++p < end && (digit = uint32_t(*p) - '0') <= 9);
            }
            params.value[count++] = v;
            if (p == end || *p != ';')
                break;
            if (count == Params::kMax)
                return nullptr;
            ++p;
        }
    }
    if (p == end || *p < 0x40 || *p > 0x7E)
        return nullptr;
    params.count = count;
    params.subMask = 0;
    return p + 1;
}

// Bit j: byte j from q is a digit, a ';', an 'm' (j < 12; q[-4] to q[11] are in reach).
struct TruecolourBytes {
    unsigned digits, semis, ms;
};
inline TruecolourBytes truecolourBytes(const uint8_t *q)
{
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - 4));
    const __m128i d = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
    auto mask = [](__m128i eq) { return unsigned(_mm_movemask_epi8(eq)) >> 4; };
    return {mask(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)), mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8(';'))),
            mask(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('m')))};
#else
    TruecolourBytes b{0, 0, 0};
    for (unsigned j = 0; j < 12; ++j) {
        b.digits |= unsigned(uint32_t(q[j]) - '0' <= 9) << j;
        b.semis |= unsigned(q[j] == ';') << j;
        b.ms |= unsigned(q[j] == 'm') << j;
    }
    return b;
#endif
}

// "38;2;r;g;bm" or "48;2;r;g;bm" after ESC [, each number of at most three digits (none
// counts as 0): the truecolour programs give each word, read at once. The colour is what SGR
// makes of it; answers the byte after it, or null for anything else (and within 17 bytes,
// the longest such sequence, of the end: the general parse reads it there).
// A value has 1, 2 or 3 digits at random: they are found from the word's bytes all at once,
// as a branch a digit mispredicted in about every other word. Inlined: out of line it costs
// more in the text loop's registers than the call saves.
[[gnu::always_inline]] inline const uint8_t *readTruecolourSgr(const uint8_t *p, const uint8_t *end, bool &background,
                                                               int rgb[3])
{
    uint32_t lead;
    if (end - p < 17 || (p[0] != '3' && p[0] != '4') || (std::memcpy(&lead, p + 1, 4), lead != 0x3B323B38u))
        return nullptr;
    background = p[0] == '4';
    const uint8_t *q = p + 5; // "rrr;ggg;bbbm" at the longest: 12 bytes
    const TruecolourBytes b = truecolourBytes(q);
    // The first three bytes that are no digit (12-14 stand in past the reach).
    unsigned others = (~b.digits & 0xFFFu) | 7u << 12;
    const unsigned s1 = unsigned(std::countr_zero(others));
    others &= others - 1;
    const unsigned s2 = unsigned(std::countr_zero(others));
    others &= others - 1;
    const unsigned s3 = unsigned(std::countr_zero(others));
    const unsigned m = unsigned(std::countr_zero(b.ms | 1u << 12));
    const unsigned n2 = s2 - s1 - 1, n3 = s3 - s2 - 1;
    if (((s1 | n2 | n3) > 3) | (m != s3) | !((b.semis >> s1) & (b.semis >> s2) & 1))
        return nullptr;
    // Each number's digits as the last of four bytes (the thousands always 0), red and green
    // side by side, read as four-digit numbers.
    static constexpr uint32_t kDigits[4] = {0, 0x0F000000u, 0x0F0F0000u, 0x0F0F0F00u};
    auto digits = [q](unsigned sep, unsigned n) {
        uint32_t w;
        std::memcpy(&w, q + sep - 4, 4);
        return w & kDigits[n];
    };
    uint64_t rg = digits(s1, s1) | uint64_t(digits(s2, n2)) << 32;
    rg = (rg * 10 + (rg >> 8)) & 0x00FF00FF00FF00FFu;
    rg = (rg * 100 + (rg >> 16)) & 0x0000FFFF0000FFFFu;
    uint32_t blue = digits(s3, n3);
    blue = (blue * 10 + (blue >> 8)) & 0x00FF00FFu;
    blue = (blue * 100 + (blue >> 16)) & 0xFFFFu;
    rgb[0] = int(rg & 0xFFFF);
    rgb[1] = int(rg >> 32);
    rgb[2] = int(blue);
    return q + m + 1;
}

// The end of the copies of [from, to) that follow it back to back. ED erases what it
// erased: the same sequence again straight after it changes nothing, a flood of them is one.
inline const uint8_t *pastCopies(const uint8_t *from, const uint8_t *to, const uint8_t *end)
{
    const size_t n = size_t(to - from);
    while (size_t(end - to) >= n && std::memcmp(to, from, n) == 0)
        to += n;
    return to;
}

template <typename Sink>
void Parser::enter(ParserState next, Sink &sink)
{
    const ParserState prev = _state;
    if (prev == next)
        return;
    if (prev == ParserState::OscString && !_cancelled)
        sink.osc(_string, _stringLen, _oscBel);
    if (prev == ParserState::DcsPassthrough && !_cancelled && !_interOverflow)
        sink.dcs(_params, _prefix, _inter, _interCount, _dcsFinal, _string, _stringLen);
    _state = next;
    switch (next) {
    case ParserState::Escape:
    case ParserState::CsiEntry:
    case ParserState::DcsEntry:
    case ParserState::OscString:
    case ParserState::IgnoredString: clearSequence(); break;
    default: break;
    }
}

template <typename Sink>
void Parser::step(uint8_t byte, Sink &sink)
{
    const Step s = kTable[size_t(_state)][byte];
    switch (s.action) {
    case Execute: sink.execute(byte); break;
    case Collect:
        if (_interCount < 2)
            _inter[_interCount++] = byte;
        else
            _interOverflow = true;
        break;
    case Prefix: _prefix = byte; break;
    case Param: param(byte); break;
    case EscDispatch:
        if (!_interOverflow)
            sink.esc(_inter, _interCount, byte);
        break;
    case CsiDispatch:
        if (!_interOverflow)
            sink.csi(_params, _prefix, _inter, _interCount, byte);
        break;
    case Put:
        if (_state == ParserState::DcsIntermediate || _state == ParserState::DcsParam
            || _state == ParserState::DcsEntry)
            _dcsFinal = byte; // the final byte that hooks the string
        else if (_stringLen < kMaxString)
            _string[_stringLen++] = char(byte); // overlong strings are cut
        break;
    case Cancel: _cancelled = true; break;
    default: break;
    }
    enter(s.next, sink);
}

// The end of the run of printable ASCII that starts at p: sixteen bytes at a time (then
// eight), the first byte that is a control, DEL or part of a UTF-8 sequence found at once.
inline const uint8_t *asciiRunEnd(const uint8_t *p, const uint8_t *end)
{
    static_assert(std::endian::native == std::endian::little);
    // As signed bytes, what stops a run is below 0x20 (bytes from 0x80 are negative) or 0x7F.
    const __m128i space16 = _mm_set1_epi8(0x20), del16 = _mm_set1_epi8(0x7F);
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        if (const unsigned stop = unsigned(_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi8(space16, v), _mm_cmpeq_epi8(v, del16)))))
            return p + std::countr_zero(stop);
        p += 16;
    }
    constexpr uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        const uint64_t del = w ^ (0x7F * kOnes);
        // A borrow can only flag bytes after a byte that stops the run: the lowest flag is exact.
        const uint64_t below = (w - 0x20 * kOnes) & ~w;  // a byte under 0x20
        const uint64_t isDel = (del - kOnes) & ~del;      // a byte equal to 0x7F
        if (const uint64_t stop = (w | below | isDel) & kHigh)
            return p + (std::countr_zero(stop) >> 3);
        p += 8;
    }
    while (p < end && *p >= 0x20 && *p < 0x7F)
        ++p;
    return p;
}

// One whole UTF-8 sequence at p (lead byte C2-F4, its continuation bytes all here): the
// code point, U+FFFD for an overlong form, a surrogate or one past U+10FFFF, and the byte
// after it; null when the sequence is cut off or malformed (the byte path reads it then).
inline const uint8_t *decodeWhole(const uint8_t *p, const uint8_t *end, uint32_t &cp)
{
    static constexpr uint32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    const uint8_t b = *p;
    if (b < 0xC2 || b > 0xF4)
        return nullptr;
    const int need = b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    if (end - p <= need)
        return nullptr;
    // The continuation bytes, checked together: each 10xxxxxx.
    uint32_t tail = p[1];
    if (need > 1)
        tail |= uint32_t(p[2]) << 8;
    if (need > 2)
        tail |= uint32_t(p[3]) << 16;
    const uint32_t mask = need == 1 ? 0xC0u : need == 2 ? 0xC0C0u : 0xC0C0C0u;
    if ((tail & mask) != (mask & 0x808080u))
        return nullptr;
    cp = need == 1   ? (b & 0x1Fu) << 6 | (p[1] & 0x3Fu)
         : need == 2 ? (b & 0x0Fu) << 12 | (p[1] & 0x3Fu) << 6 | (p[2] & 0x3Fu)
                     : (b & 0x07u) << 18 | (p[1] & 0x3Fu) << 12 | (p[2] & 0x3Fu) << 6 | (p[3] & 0x3Fu);
    if (cp < kMin[need] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        cp = 0xFFFD;
    return p + need + 1;
}

template <typename Sink>
const uint8_t *Parser::feed(const uint8_t *p, size_t len, Sink &sink)
{
    const uint8_t *const end = p + len;
    // A feed that starts with a word's truecolour (where text was cut into pieces, most often)
    // starts on the text path, which reads such a colour at once and the text after it.
    if (_state == ParserState::Ground && _utf8Need == 0 && len >= 19 && p[0] == 0x1B && p[1] == '['
        && p[3] == '8' && p[4] == ';' && p[5] == '2' && (p[2] == '3' || p[2] == '4'))
        p = sink.printText(p, end);
    while (p < end) {
        // The sink's work is looked at between sequences, controls and stretches of text.
        if (sink.pieceFull()) [[unlikely]]
            return p;
        if (_state == ParserState::Ground) {
            if (_utf8Need == 0 && uint32_t(*p) - 0x20 < 0x5F) {
                const uint8_t *run = p;
                p = asciiRunEnd(p, end);
                if (p > run)
                    sink.printAscii(run, size_t(p - run));
                if (p == end)
                    break;
            }
            const uint8_t b = *p;
            if (_utf8Need > 0) {
                if ((b & 0xC0) == 0x80) {
                    ++p;
                    _utf8 = (_utf8 << 6) | (b & 0x3F);
                    if (--_utf8Need > 0)
                        continue;
                    uint32_t cp = _utf8;
                    if (cp < _utf8Min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
                        cp = 0xFFFD;
                    // C1 controls decoded from UTF-8 are not controls (as in xterm) and print nothing:
                    // a filter that strips ESC cannot be walked around with them.
                    if (cp < 0x80 || cp >= 0xA0)
                        sink.print(cp);
                    continue;
                }
                _utf8Need = 0;
                sink.print(0xFFFD); // the byte starts something new; read it again
                continue;
            }
            if (b < 0x20 && b != 0x1B && b != 0x18 && b != 0x1A) {
                // Line ends and other controls skip the table, CR LF both at once (a flood of
                // them a few hundred at a time: the sink's work is looked at in between).
                const uint8_t *const stop = end - p > 256 ? p + 256 : end;
                do
                    sink.execute(*p++);
                while (p < stop && *p < 0x20 && *p != 0x1B && *p != 0x18 && *p != 0x1A);
                continue;
            }
            if (b == 0x1B && end - p >= 2 && p[1] == '[') {
                // CSI, the most common sequence by far; one that is whole here, with plain
                // numbers only, is read in one go (the overflows and intermediates only the
                // general path reads are cleared as that path enters a sequence).
                if (const uint8_t *next = readWholeCsi(p + 2, end, _params, _prefix)) {
                    if (next[-1] == 'J') [[unlikely]]
                        next = pastCopies(p, next, end);
                    p = next;
                    sink.csi(_params, _prefix, _inter, 0, next[-1]);
                    // After a colour change, text and the colour changes and line ends between
                    // its words go to the text path (a long ASCII run it leaves to printAscii).
                    if (next[-1] == 'm' && !_prefix && p < end && (uint32_t(*p) - 0x20 < 0x5F || *p >= 0xC2))
                        p = sink.printText(p, end);
                    continue;
                }
                p += 2;
                clearSequence();
                _state = ParserState::CsiEntry;
            }
            if (b >= 0xC2 && b <= 0xF4) {
                // Text beyond ASCII, with the short ASCII stretches and colour changes between
                // its words, written by the sink itself as far as it can.
                if (const uint8_t *next = sink.printText(p, end); next != p) {
                    p = next;
                    continue;
                }
            }
            if (b >= 0x80) {
                ++p;
                if (b >= 0xC2 && b <= 0xDF) {
                    _utf8 = b & 0x1F, _utf8Need = 1, _utf8Min = 0x80;
                } else if (b >= 0xE0 && b <= 0xEF) {
                    _utf8 = b & 0x0F, _utf8Need = 2, _utf8Min = 0x800;
                } else if (b >= 0xF0 && b <= 0xF4) {
                    _utf8 = b & 0x07, _utf8Need = 3, _utf8Min = 0x10000;
                } else {
                    sink.print(0xFFFD);
                }
                continue;
            }
        }
        if (_state == ParserState::CsiParam || _state == ParserState::CsiEntry) {
            // Parameters are most of a control sequence: read them without the table, a
            // number at a time.
            const uint8_t *const from = p;
            while (p < end) {
                uint32_t digit = uint32_t(*p) - '0';
                if (digit <= 9 && !_paramOverflow) {
                    if (_params.count == 0) {
                        _params.count = 1;
                        _params.value[0] = Params::kMissing;
                    }
                    int32_t &slot = _params.value[_params.count - 1];
                    int32_t v = slot == Params::kMissing ? 0 : slot;
                    do {
                        v = std::min(v * 10 + int32_t(digit), 65535);
                    } while (++p < end && (digit = uint32_t(*p) - '0') <= 9);
                    slot = v;
                } else if (digit <= 9 || *p == ';' || *p == ':') {
                    param(*p++);
                } else {
                    break;
                }
            }
            if (p > from)
                _state = ParserState::CsiParam;
            if (p == end)
                break;
            if (*p >= 0x40 && *p <= 0x7E) {
                // The final byte (no intermediates came): dispatch as the table would.
                _state = ParserState::Ground;
                sink.csi(_params, _prefix, _inter, _interCount, *p++);
                continue;
            }
        }
        const uint8_t b = *p++;
        if (_state == ParserState::OscString)
            _oscBel = b == 0x07;
        step(b, sink);
    }
    return end;
}

} // namespace tarvex::vt
