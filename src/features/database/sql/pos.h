#pragma once

namespace sql {

// A place in a text: cursor from 0 (a UTF-16 code unit), line and column from 1.
struct Pos {
    int cursor = 0;
    int line = 1;
    int column = 1;

    // Where a token has no place (the eof answered after the end).
    static constexpr Pos none() { return {-1, -1, -1}; }

    bool operator==(const Pos &) const = default;
};

} // namespace sql
