/*
 * Maps session ids to multiplexer names and reads the multiplexer's text output. A name is the id
 * behind kSessionPrefix, and parseSessionList skips names without it, so other sessions on the
 * same server stay out of the reply. sessionListJson turns the parsed list into the array that the
 * list command prints. The splitting and trimming helpers return views into their input, which
 * must outlive them; Session holds copies.
 */
#include "sessions.h"

#include "json_writer.h"

#include <climits>

namespace agent {

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// Returns at least one part, even for empty text, so parts[0] can be read untested. The last part
// keeps what is left, separators included: "a,b,c,d" with a limit of 3 gives "a", "b" and "c,d". A
// limit of npos splits everywhere.
std::vector<std::string_view> split(std::string_view text, char separator, size_t maxParts)
{
    std::vector<std::string_view> parts;
    while (parts.size() + 1 < maxParts) {
        const size_t at = text.find(separator);
        if (at == std::string_view::npos)
            break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + 1);
    }
    parts.push_back(text);
    return parts;
}

// Optional spaces, an optional sign, then digits; 0 when no number starts the text.
long long leadingInteger(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // Tested before multiplying, since signed overflow is undefined. With value
        // 922337203685477580 and digit 8 the limit is 922337203685477579, so the result is
        // clamped; digit 7 still fits and gives LLONG_MAX.
        if (value > (LLONG_MAX - digit) / 10)
            return negative ? LLONG_MIN : LLONG_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

} // namespace

bool isValidSessionId(std::string_view id)
{
    if (id.empty() || id.size() > 64)
        return false;
    for (const char c : id) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '_' || c == '-';
        if (!ok)
            return false;
    }
    return true;
}

// Does not check the id; callers pass one that isValidSessionId has accepted. The prefix also
// keeps an id such as "-x" from being read as an option.
std::string sessionName(std::string_view id)
{
    return std::string(kSessionPrefix) + std::string(id);
}

// The line "trvx-a1<TAB>1700000000<TAB>2" gives id "a1", name "trvx-a1", created "1700000000" and
// windows 2. Empty output gives an empty list, as its single empty line is skipped.
std::vector<Session> parseSessionList(std::string_view output)
{
    std::vector<Session> sessions;
    for (std::string_view line : split(trim(output), '\n', std::string_view::npos)) {
        // The Windows multiplexer may end its lines with CR LF.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            continue;
        const auto fields = split(line, '\t', 3);
        if (!fields[0].starts_with(kSessionPrefix))
            continue;
        Session session;
        session.name = std::string(fields[0]);
        session.id = session.name.substr(kSessionPrefix.size());
        // A short line is kept, with created empty or windows 0 for what it lacks. The time stays
        // text and is not checked to be a number.
        if (fields.size() > 1)
            session.created = std::string(fields[1]);
        if (fields.size() > 2)
            session.windows = leadingInteger(fields[2]);
        sessions.push_back(std::move(session));
    }
    return sessions;
}

std::string sessionListJson(const std::vector<Session> &sessions)
{
    std::vector<std::string> elements;
    for (const Session &session : sessions) {
        elements.push_back(JsonObject()
                               .text("id", session.id)
                               .text("name", session.name)
                               .text("created", session.created)
                               .number("windows", session.windows)
                               .str());
    }
    return jsonArray(elements);
}

bool hasTerminalOverride(std::string_view showOptionsOutput)
{
    // tmux 3 prints one "terminal-overrides[N] value" line per entry, older
    // versions one comma-separated line; values may come quoted.
    for (std::string_view line : split(showOptionsOutput, '\n', std::string_view::npos)) {
        line = trim(line);
        const size_t space = line.find(' ');
        // Without a space there is an option name but no value to look at.
        if (space == std::string_view::npos)
            continue;
        std::string_view value = trim(line.substr(space + 1));
        // The size test keeps a lone quote from counting as both the opening and the closing one.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        for (const std::string_view entry : split(value, ',', std::string_view::npos)) {
            // The whole entry must match, so "xterm*:smcup@:rmcup@" does not count.
            // kTerminalOverride holds no comma itself, or the split would cut it and this could
            // not match.
            if (entry == kTerminalOverride)
                return true;
        }
    }
    return false;
}

} // namespace agent
