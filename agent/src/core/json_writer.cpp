/*
 * Builds compact JSON by appending to strings, with no tree in between. Each JsonObject method
 * turns its value into finished JSON and hands it to raw, which adds the key and the comma; str()
 * supplies the braces, so it can be called at any point. jsonString walks its input one UTF-8
 * sequence at a time. Keys are not compared, so adding one twice writes it twice.
 */
#include "json_writer.h"

#include <cstdint>

namespace agent {

namespace {

// Length of the well-formed UTF-8 sequence at the start of text, or 0.
size_t utf8SequenceLength(std::string_view text)
{
    // The cast matters where char is signed, as bytes from 0x80 up would compare as negative. The
    // text must not be empty; the loop in jsonString sees to that.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    uint32_t min = 0;
    uint32_t code = 0;
    if (lead < 0x80)
        return 1;
    // The high bits of the lead byte give the length, and min is the smallest code point that
    // needs that many bytes.
    if ((lead & 0xE0) == 0xC0) {
        length = 2, min = 0x80, code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, min = 0x800, code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, min = 0x10000, code = lead & 0x07;
    } else {
        return 0;
    }
    if (text.size() < length)
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        code = (code << 6) | (byte(i) & 0x3F);
    }
    // Refuses overlong forms, surrogates and values past the Unicode range. C0 AF decodes to 0x2F,
    // below the minimum of 0x80, and is rejected.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

} // namespace

std::string jsonString(std::string_view text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out = "\"";
    while (!text.empty()) {
        const unsigned char c = static_cast<unsigned char>(text[0]);
        const size_t length = utf8SequenceLength(text);
        if (length == 0) {
            // Only one byte is skipped, so a valid sequence right after it is still found. A
            // cut-off E2 82 gives two replacement characters.
            out += "\xEF\xBF\xBD";
            text.remove_prefix(1);
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xF];
            } else {
                out.append(text.substr(0, length));
            }
        }
        text.remove_prefix(length);
    }
    out += '"';
    return out;
}

JsonObject &JsonObject::raw(std::string_view key, const std::string &value)
{
    if (!_members.empty())
        _members += ',';
    _members += jsonString(key) + ":" + value;
    return *this;
}

JsonObject &JsonObject::text(std::string_view key, std::string_view value)
{
    return raw(key, jsonString(value));
}

JsonObject &JsonObject::number(std::string_view key, long long value)
{
    return raw(key, std::to_string(value));
}

JsonObject &JsonObject::boolean(std::string_view key, bool value)
{
    return raw(key, value ? "true" : "false");
}

// The elements must already be JSON, as they are joined without quoting or escaping.
std::string jsonArray(const std::vector<std::string> &elements)
{
    std::string out = "[";
    for (size_t i = 0; i < elements.size(); ++i) {
        if (i > 0)
            out += ',';
        out += elements[i];
    }
    return out + "]";
}

} // namespace agent
