#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace agent {

// Where a child's standard stream goes. Standard input takes Discard (empty)
// or Inherit; Capture is for standard output only.
enum class Stream { Discard, Capture, Inherit };

struct ChildRun {
    std::string program;
    std::vector<std::string> args;
    bool withTerm = false; // TERM=xterm-256color added last to the inherited environment
    Stream input = Stream::Discard;
    Stream output = Stream::Discard;
    Stream error = Stream::Discard;
};

struct ChildResult {
    bool started = false;
    long long exitCode = -1;
    std::string failure; // set when the run did not end with exit code 0
    std::string output;  // standard output when captured

    bool ok() const { return started && exitCode == 0; }
};

// What the command flows need from the operating system.
class Platform {
public:
    virtual ~Platform() = default;

    virtual std::string_view osName() const = 0;
    virtual std::string_view archName() const = 0;
    // "psmux" becomes "psmux.exe" where programs carry an extension.
    virtual std::string executableFileName(std::string_view stem) const = 0;

    // The program search path, with the system's executable extensions.
    virtual std::optional<std::string> findProgram(std::string_view name) = 0;
    virtual std::string homeFolder() = 0;
    virtual bool fileExists(const std::string &path) = 0;
    virtual std::string joinPath(std::string_view folder, std::string_view name) const = 0;
    virtual std::string baseName(std::string_view path) const = 0;

    virtual ChildResult run(const ChildRun &child) = 0;

    // Unbuffered, so that the bytes keep their order with a child's own output.
    virtual void writeOut(std::string_view bytes) = 0;
    virtual void writeErr(std::string_view bytes) = 0;
    // Gives what was written to a terminal time to reach its reader before a child that
    // discards the terminal's untransmitted output (a multiplexer client) starts.
    virtual void letOutputPass() = 0;
};

// "exit status N", the failure text of a run that ended with a non-zero code.
std::string exitStatusText(long long exitCode);

} // namespace agent
