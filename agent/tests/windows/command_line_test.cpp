// Command lines built for CreateProcessW come apart again under the system's
// own CommandLineToArgvW into exactly the arguments that went in.
#include "../../src/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

int main()
{
    const std::vector<std::vector<std::wstring>> cases = {
        {L"list-sessions", L"-F", L"#{session_name}\t#{session_created}\t#{session_windows}"},
        {L"set-option", L"-ga", L"terminal-overrides", L",*:smcup@:rmcup@"},
        {L""},
        {L"a b", L"", L"c"},
        {L"say \"hi\""},
        {L"C:\\dir\\"},
        {L"C:\\my dir\\"},
        {L"back\\\\\"quote"},
        {L"\\\\server\\share"},
        {L"trailing\\\\"},
        {L"line\nbreak", L"vertical\vtab"},
        {L"\u00e9t\u00e9 \u6f22\u5b57"},
    };
    const std::vector<std::wstring> programs = {L"C:\\Tools\\psmux.exe", L"C:\\Program Files\\psmux\\psmux.exe"};
    int failed = 0;
    int passed = 0;
    for (const std::wstring &program : programs) {
        for (const auto &args : cases) {
            const std::wstring line = agent::buildCommandLine(program, args);
            int count = 0;
            wchar_t **parsed = CommandLineToArgvW(line.c_str(), &count);
            std::vector<std::wstring> expected{program};
            expected.insert(expected.end(), args.begin(), args.end());
            const bool same = parsed != nullptr && std::vector<std::wstring>(parsed, parsed + count) == expected;
            LocalFree(parsed);
            if (same) {
                ++passed;
                continue;
            }
            ++failed;
            std::fwprintf(stderr, L"split differently: %ls\n", line.c_str());
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
