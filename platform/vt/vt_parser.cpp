#include "vt_parser.h"

namespace tarvex::vt {

namespace {

using S = ParserState;

} // namespace

Parser::Table Parser::buildTable()
{
    Table t{};
    auto range = [&](S s, int from, int to, Action a, S next) {
        for (int b = from; b <= to; ++b)
            t[size_t(s)][size_t(b)] = {a, next};
    };
    auto one = [&](S s, int b, Action a, S next) { t[size_t(s)][size_t(b)] = {a, next}; };
    // C0 controls run inside escape and control sequences without ending them.
    auto controls = [&](S s) {
        range(s, 0x00, 0x17, Execute, s);
        one(s, 0x19, Execute, s);
        range(s, 0x1C, 0x1F, Execute, s);
    };

    for (size_t s = 0; s < size_t(S::Count); ++s) {
        range(S(s), 0x00, 0xFF, Ignore, S(s));
        // Bytes above 0x7F in a sequence are dropped (UTF-8 is decoded in the ground state only).
    }

    // Ground: printable bytes never reach the table (fast path); controls do.
    controls(S::Ground);
    one(S::Ground, 0x7F, Ignore, S::Ground);

    controls(S::Escape);
    range(S::Escape, 0x20, 0x2F, Collect, S::EscapeIntermediate);
    range(S::Escape, 0x30, 0x4F, EscDispatch, S::Ground);
    range(S::Escape, 0x51, 0x57, EscDispatch, S::Ground);
    one(S::Escape, 0x59, EscDispatch, S::Ground);
    one(S::Escape, 0x5A, EscDispatch, S::Ground);
    one(S::Escape, 0x5C, EscDispatch, S::Ground);
    range(S::Escape, 0x60, 0x7E, EscDispatch, S::Ground);
    one(S::Escape, 0x50, None, S::DcsEntry);
    one(S::Escape, 0x5B, None, S::CsiEntry);
    one(S::Escape, 0x5D, None, S::OscString);
    one(S::Escape, 0x58, None, S::IgnoredString);
    one(S::Escape, 0x5E, None, S::IgnoredString);
    one(S::Escape, 0x5F, None, S::IgnoredString);

    controls(S::EscapeIntermediate);
    range(S::EscapeIntermediate, 0x20, 0x2F, Collect, S::EscapeIntermediate);
    range(S::EscapeIntermediate, 0x30, 0x7E, EscDispatch, S::Ground);

    // CSI and DCS share their header: a private prefix, parameters, intermediates, a final byte.
    auto header = [&](S entry, S param, S inter, S ignore, Action final, S body) {
        range(entry, 0x20, 0x2F, Collect, inter);
        range(entry, 0x30, 0x3B, Param, param);
        range(entry, 0x3C, 0x3F, Prefix, param);
        range(entry, 0x40, 0x7E, final, body);
        range(param, 0x20, 0x2F, Collect, inter);
        range(param, 0x30, 0x3B, Param, param);
        range(param, 0x3C, 0x3F, Ignore, ignore);
        range(param, 0x40, 0x7E, final, body);
        range(inter, 0x20, 0x2F, Collect, inter);
        range(inter, 0x30, 0x3F, Ignore, ignore);
        range(inter, 0x40, 0x7E, final, body);
    };
    for (S s : {S::CsiEntry, S::CsiParam, S::CsiIntermediate, S::CsiIgnore})
        controls(s);
    header(S::CsiEntry, S::CsiParam, S::CsiIntermediate, S::CsiIgnore, CsiDispatch, S::Ground);
    range(S::CsiIgnore, 0x40, 0x7E, Ignore, S::Ground);
    header(S::DcsEntry, S::DcsParam, S::DcsIntermediate, S::DcsIgnore, Put, S::DcsPassthrough);

    range(S::DcsPassthrough, 0x00, 0x17, Put, S::DcsPassthrough);
    one(S::DcsPassthrough, 0x19, Put, S::DcsPassthrough);
    range(S::DcsPassthrough, 0x1C, 0x7E, Put, S::DcsPassthrough);
    range(S::DcsPassthrough, 0x80, 0xFF, Put, S::DcsPassthrough);

    range(S::OscString, 0x20, 0xFF, Put, S::OscString);
    one(S::OscString, 0x07, None, S::Ground); // BEL ends an OSC as xterm allows

    // From anywhere: CAN and SUB abort, ESC starts over.
    for (size_t s = 0; s < size_t(S::Count); ++s) {
        const bool string = S(s) == S::OscString || S(s) == S::DcsPassthrough || S(s) == S::IgnoredString;
        one(S(s), 0x18, string ? Cancel : Execute, S::Ground);
        one(S(s), 0x1A, string ? Cancel : Execute, S::Ground);
        one(S(s), 0x1B, None, S::Escape);
    }
    return t;
}

const Parser::Table Parser::kTable = Parser::buildTable();

} // namespace tarvex::vt
