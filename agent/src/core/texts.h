/*
 * Holds the fixed texts that the commands print. Those ending in a colon and a space are prefixes
 * to which the caller appends a name, a failure text or an address. Texts written directly to
 * standard output bring their own newline, while error texts have none because runAgent adds it.
 */
#pragma once

#include <string_view>

namespace agent::texts {

// Reported by both "version" and "ping".
inline constexpr std::string_view kVersion = "1.0.0";

// Lists the commands that runAgent compares against, so a change there needs one here.
inline constexpr std::string_view kUsage =
    "tarvex-agent - Persistent terminal session manager\n"
    "\n"
    "Usage:\n"
    "  tarvex-agent create <session-id>    Create a new session\n"
    "  tarvex-agent attach <session-id>    Attach to an existing session\n"
    "  tarvex-agent list                   List active sessions\n"
    "  tarvex-agent destroy <session-id>   Destroy a session\n"
    "  tarvex-agent ping                   Health check\n"
    "  tarvex-agent version                Show version\n"
    "  tarvex-agent install-tmux           Install tmux if missing\n";

// Names a command to run next, which must stay spelled as runAgent expects it.
inline constexpr std::string_view kMuxNotFound = "psmux not found. Run: tarvex-agent install-tmux";
inline constexpr std::string_view kCreateFailed = "failed to create session: ";
inline constexpr std::string_view kSessionNotFound = "session not found: ";
inline constexpr std::string_view kAttachFailed = "failed to attach: ";
inline constexpr std::string_view kDestroyFailed = "failed to destroy session: ";
inline constexpr std::string_view kInstallFailed = "could not install psmux. Please install it manually: ";

inline constexpr std::string_view kAlreadyInstalled = "psmux is already installed\n";
inline constexpr std::string_view kInstalling = "Installing psmux...\n";
inline constexpr std::string_view kInstalled = "psmux installed successfully\n";

// Clear the screen and home the cursor between the replay and the live client.
inline constexpr std::string_view kClearScreen = "\x1b[2J\x1b[H";

} // namespace agent::texts
