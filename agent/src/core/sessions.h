#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace agent {

inline constexpr std::string_view kSessionPrefix = "trvx-";
inline constexpr std::string_view kTerminalOverride = "*:smcup@:rmcup@";

// Ids travel on a remote shell's command line and into the multiplexer's
// target syntax: only letters, digits, "_" and "-", 1 to 64 of them.
bool isValidSessionId(std::string_view id);
std::string sessionName(std::string_view id);

struct Session {
    std::string id;
    std::string name;
    std::string created;
    long long windows = 0;
};

// The agent's own sessions out of "list-sessions" output, one
// "name<TAB>created<TAB>windows" line each, in the multiplexer's order.
std::vector<Session> parseSessionList(std::string_view output);
std::string sessionListJson(const std::vector<Session> &sessions);

// Whether "show-options -g terminal-overrides" output already holds the
// entry that keeps the outer terminal off its alternate screen.
bool hasTerminalOverride(std::string_view showOptionsOutput);

} // namespace agent
