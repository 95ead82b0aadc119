// Starts a program under wine with a Windows environment of the test's
// choosing, which wine would otherwise rewrite (PATH, USERPROFILE):
//   agent_launcher [-u NAME | NAME=VALUE]... -- PROGRAM [ARG]...
// Standard handles are passed on; the exit code is the program's.
#include "../../src/windows/command_line.h"

#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

int main()
{
    int count = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &count);
    int i = 1;
    for (; i < count && std::wstring(argv[i]) != L"--"; ++i) {
        const std::wstring arg = argv[i];
        if (arg == L"-u" && i + 1 < count) {
            SetEnvironmentVariableW(argv[++i], nullptr);
            continue;
        }
        const size_t equals = arg.find(L'=');
        SetEnvironmentVariableW(arg.substr(0, equals).c_str(), arg.substr(equals + 1).c_str());
    }
    if (i + 1 >= count)
        return 125;
    const std::wstring program = argv[i + 1];
    std::vector<std::wstring> args(argv + i + 2, argv + count);
    std::wstring commandLine = agent::buildCommandLine(program, args);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    HANDLE *slots[3] = {&startup.hStdInput, &startup.hStdOutput, &startup.hStdError};
    const DWORD which[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    for (int s = 0; s < 3; ++s) {
        DuplicateHandle(GetCurrentProcess(), GetStdHandle(which[s]), GetCurrentProcess(), slots[s], 0, TRUE,
            DUPLICATE_SAME_ACCESS);
    }
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
            &process))
        return 126;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    return static_cast<int>(exitCode);
}
