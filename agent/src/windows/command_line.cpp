#include "command_line.h"

namespace agent {

namespace {

void appendQuoted(std::wstring &line, const std::wstring &arg)
{
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        if (c == L'"')
            line.append(backslashes * 2 + 1, L'\\');
        else
            line.append(backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

std::wstring buildCommandLine(const std::wstring &program, const std::vector<std::wstring> &args)
{
    // The program name is read up to the next quote with no escapes, and a
    // Windows path holds no quote.
    std::wstring line;
    if (program.find_first_of(L" \t") == std::wstring::npos)
        line = program;
    else
        line = L"\"" + program + L"\"";
    for (const std::wstring &arg : args) {
        line += L' ';
        appendQuoted(line, arg);
    }
    return line;
}

} // namespace agent
