#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace agent_test {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs argv with exactly env in folder cwd, feeding input on standard input.
Outcome runProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd,
    const std::string &input = {});

// A process on the slave side of a pseudo-terminal, as an SSH PTY session runs it.
class PtyProcess {
public:
    PtyProcess(const std::vector<std::string> &argv, const std::vector<std::string> &env, int columns, int rows);
    ~PtyProcess();

    // Reads until seen(output) holds; false when the time runs out or the output ends.
    bool readUntil(const std::function<bool(const std::string &)> &seen,
        std::chrono::milliseconds limit = std::chrono::seconds(20));
    void write(const std::string &bytes);
    // Reads the rest of the output and answers the exit code (-1 on time-out).
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    const std::string &output() const { return _output; }

private:
    int _master = -1;
    int _pid = -1;
    std::string _output;
};

// Polls check until it holds or limit passes.
bool eventually(const std::function<bool()> &check, std::chrono::milliseconds limit = std::chrono::seconds(10));

} // namespace agent_test
