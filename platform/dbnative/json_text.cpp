/*
 * Quotes and escapes text byte by byte in a single pass, growing the caller's buffer in place so
 * that a larger JSON text can be built around it.
 */
#include "json_text.h"

#include <cstdio>

namespace dbnative {

void appendJsonString(std::string &out, const std::string &value)
{
    out.push_back('"');
    for (const char c : value) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            // Where char is signed, UTF-8 bytes from 0x80 up are negative; the cast keeps them out
            // of this branch.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(static_cast<unsigned char>(c)));
                out += escaped;
            } else {
                out.push_back(c);
            }
        }
    }
    out.push_back('"');
}

} // namespace dbnative
