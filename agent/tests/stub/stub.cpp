// Stand-in for the multiplexer and the package managers in the agent's tests.
// Next to its own file it reads NAME.rules, one line per first argument:
//   WORD EXIT [stdin] [out=TEXT]
// (TEXT to standard output, with \n \t \r \e \\ escapes; "stdin": read standard
// input and log it) and appends to NAME.log one line per run:
//   [arg1][arg2]... TERM=value [stdin=text]
// It always writes "stub stderr" to standard error.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include "../../src/windows/utf16.h"

#include <windows.h>

#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace {

// The defaults also apply to a command without a rule: exit code 0, no output, standard input left
// alone.
struct Rule {
    int exitCode = 0;
    bool readStdin = false;
    std::string out;
};

std::string unescape(const std::string &text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        out += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 'e' ? '\x1b' : c;
    }
    return out;
}

// The first line whose word matches wins. Without a match, or without a rules file, the default
// Rule is returned.
Rule findRule(const std::string &rulesPath, const std::string &word)
{
    std::ifstream rules(rulesPath);
    std::string line;
    while (std::getline(rules, line)) {
        const size_t space = line.find(' ');
        // A line without a space has no exit code and is not taken as a rule.
        if (line.substr(0, space) != word || space == std::string::npos)
            continue;
        Rule rule;
        std::string rest = line.substr(space + 1);
        // atoi stops at the first character that isn't a digit, so "3 out=x" gives 3.
        rule.exitCode = std::atoi(rest.c_str());
        // The text runs to the end of the line, so out= has to come last. It is cut off before the
        // search for stdin, or a text containing that word would turn on reading.
        const size_t out = rest.find("out=");
        if (out != std::string::npos) {
            rule.out = unescape(rest.substr(out + 4));
            rest = rest.substr(0, out);
        }
        rule.readStdin = rest.find("stdin") != std::string::npos;
        return rule;
    }
    return {};
}

#ifdef _WIN32
void writeHandle(DWORD which, const std::string &bytes)
{
    DWORD written = 0;
    WriteFile(GetStdHandle(which), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Returns at end of input or on a failed read. It blocks while the other side keeps the input
// open, so main calls it only when the rule asks for it.
std::string readAll()
{
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &got, nullptr) && got > 0)
        text.append(buffer, got);
    return text;
}
#else
void writeFd(int fd, const std::string &bytes)
{
    // The attribute avoids a warning about the unused result, which write's declaration may demand
    // to be used.
    [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
}

std::string readAll()
{
    std::string text;
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    return text;
}
#endif

} // namespace

int main(int argc, char **argv)
{
    std::vector<std::string> args;
    std::string self;
    // Logged when TERM isn't in the environment, so that its absence differs from an empty value.
    std::string term = "unset";
#ifdef _WIN32
    (void)argc;
    (void)argv;
    // The arguments exactly as CommandLineToArgvW splits the command line.
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // Starts at 1 because the first item is the program itself.
    for (int i = 1; i < count; ++i)
        args.push_back(agent::toUtf8(wide[i]));
    LocalFree(wide);
    wchar_t path[MAX_PATH];
    self = agent::toUtf8(std::wstring(path, GetModuleFileNameW(nullptr, path, MAX_PATH)));
    // Without the suffix the rules and log files are named as on POSIX: psmux.exe uses psmux.rules
    // and psmux.log, which is what AgentHost writes and reads.
    if (self.size() > 4 && self.substr(self.size() - 4) == ".exe")
        self.resize(self.size() - 4);
    wchar_t value[256];
    const DWORD length = GetEnvironmentVariableW(L"TERM", value, 256);
    // 0 means the variable is unset or empty, and 256 or more that it didn't fit the buffer; term
    // then keeps its default.
    if (length > 0 && length < 256)
        term = agent::toUtf8(std::wstring(value, length));
#else
    args.assign(argv + 1, argv + argc);
    self = argv[0];
    if (const char *value = std::getenv("TERM"))
        term = value;
#endif
    const Rule rule = findRule(self + ".rules", args.empty() ? std::string() : args[0]);
    std::string entry;
    for (const std::string &arg : args)
        entry += "[" + arg + "]";
    entry += " TERM=" + term;
    // Input is read to its end before the log is opened, so the entry is complete when it is
    // written.
    if (rule.readStdin)
        entry += " stdin=" + readAll();
    entry += "\n";
    // Appending keeps the entries of earlier runs. Binary mode keeps a plain \n at the line end on
    // Windows, where text mode would add a CR that the comparisons would see.
    if (FILE *log = std::fopen((self + ".log").c_str(), "ab")) {
        std::fwrite(entry.data(), 1, entry.size(), log);
        std::fclose(log);
    }
#ifdef _WIN32
    writeHandle(STD_OUTPUT_HANDLE, rule.out);
    writeHandle(STD_ERROR_HANDLE, "stub stderr\n");
#else
    writeFd(STDOUT_FILENO, rule.out);
    writeFd(STDERR_FILENO, "stub stderr\n");
#endif
    return rule.exitCode;
}
