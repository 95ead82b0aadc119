/*
 * Implements NativePlatform on Win32: program lookup, path handling, child processes and output.
 * Strings arrive and leave as UTF-8 and are converted to UTF-16 around the wide system calls. A
 * child run builds a command line, gathers three standard handles in a Handles object, starts the
 * process, drains the pipe when output is captured, and then waits for the exit code. Handles
 * closes what the run still owns on each return path, so an early failure needs no cleanup of its
 * own.
 */
#include "../core/native_platform.h"

#include "command_line.h"
#include "utf16.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace agent {

namespace {

// Empty both for an unset variable and for one set to nothing.
std::wstring environmentVariable(const wchar_t *name)
{
    // With no buffer the call returns the size including the terminating null, while the second
    // call returns the length without it. For "abc" that is 4, then 3, and the resize drops the
    // null from the string.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    value.resize(length);
    return value;
}

// Splits at each semicolon, drops empty items and strips one pair of surrounding quotes, so a;;"b
// c" gives a and b c. Quotes don't protect a semicolon inside them.
std::vector<std::wstring> splitList(const std::wstring &list)
{
    std::vector<std::wstring> items;
    size_t start = 0;
    while (start <= list.size()) {
        // Without a further semicolon find returns npos, which min turns into the end of the list.
        // start then becomes size + 1 and the loop ends.
        const size_t end = std::min(list.find(L';', start), list.size());
        std::wstring item = list.substr(start, end - start);
        if (item.size() >= 2 && item.front() == L'"' && item.back() == L'"')
            item = item.substr(1, item.size() - 2);
        if (!item.empty())
            items.push_back(item);
        start = end + 1;
    }
    return items;
}

std::wstring lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

bool isFile(const std::wstring &path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // The failure value has all bits set, so it must be ruled out before the directory bit means
    // anything.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Falls back to "error N" when the system has no text for the code. Trailing line breaks and full
// stops are removed so that the message can end a longer line.
std::string systemMessage(DWORD code)
{
    wchar_t *buffer = nullptr;
    // With ALLOCATE_BUFFER the call stores a pointer to memory of its own in buffer, hence the
    // cast of the pointer's address and the LocalFree. IGNORE_INSERTS leaves placeholders such as
    // %1 as they are, since no arguments are passed for them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        0, reinterpret_cast<wchar_t *>(&buffer), 0, nullptr);
    std::wstring message = length ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    LocalFree(buffer);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.'))
        message.pop_back();
    return toUtf8(message);
}

// The inherited environment without TERM, then TERM=xterm-256color.
std::wstring environmentWithTerm()
{
    std::wstring block;
    wchar_t *strings = GetEnvironmentStringsW();
    // The block is a run of null-terminated strings ended by an empty one, so each step skips a
    // string and its null. Names are compared in lower case because Windows ignores case in them;
    // Term=x is dropped too, while TERMINAL=x stays.
    for (const wchar_t *entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
        const std::wstring text(entry);
        if (lower(text.substr(0, 5)) != L"term=")
            block.append(text).push_back(L'\0');
    }
    FreeEnvironmentStringsW(strings);
    block.append(L"TERM=xterm-256color").push_back(L'\0');
    // The second null in a row marks the end of the block for CreateProcessW.
    block.push_back(L'\0');
    return block;
}

// Handles of one run, closed when it ends.
class Handles {
public:
    ~Handles()
    {
        for (HANDLE handle : _owned)
            CloseHandle(handle);
    }

    // Takes over a handle and passes it through, so calls can be wrapped in place. Null and
    // INVALID_HANDLE_VALUE are returned but not recorded, as there is nothing to close.
    HANDLE own(HANDLE handle)
    {
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            _owned.push_back(handle);
        return handle;
    }

    // Closes a handle before the run ends. It is forgotten first, or the destructor would close
    // the same value again, which by then may belong to another object.
    void close(HANDLE handle)
    {
        _owned.erase(std::remove(_owned.begin(), _owned.end(), handle), _owned.end());
        CloseHandle(handle);
    }

    // An inheritable handle on the NUL device.
    HANDLE nul()
    {
        // TRUE makes the handle inheritable; without it the child could not use the handle it is
        // given.
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        return own(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
            OPEN_EXISTING, 0, nullptr));
    }

    // An inheritable copy of one of the agent's standard handles; NUL when
    // the agent has none.
    HANDLE inherited(DWORD which)
    {
        const HANDLE source = GetStdHandle(which);
        HANDLE copy = nullptr;
        if (source == nullptr || source == INVALID_HANDLE_VALUE
            || !DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, TRUE,
                DUPLICATE_SAME_ACCESS))
            return nul();
        return own(copy);
    }

    // Everything but Inherit becomes NUL, including Capture, so run sets up the pipe itself before
    // it would get here for output.
    HANDLE forStream(Stream mode, DWORD which)
    {
        return mode == Stream::Inherit ? inherited(which) : nul();
    }

private:
    std::vector<HANDLE> _owned;
};

// WriteFile may take only part of the bytes, so the rest is offered again: with 4 of 10 written, 6
// remain. A failure or a write of nothing ends the loop silently instead of spinning.
void writeAll(DWORD which, std::string_view bytes)
{
    const HANDLE handle = GetStdHandle(which);
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) || written == 0)
            return;
        bytes.remove_prefix(written);
    }
}

} // namespace

std::string_view NativePlatform::osName() const
{
    return "windows";
}

std::string_view NativePlatform::archName() const
{
    return "amd64";
}

std::string NativePlatform::executableFileName(std::string_view stem) const
{
    return std::string(stem) + ".exe";
}

std::optional<std::string> NativePlatform::findProgram(std::string_view name)
{
    std::vector<std::wstring> extensions = splitList(lower(environmentVariable(L"PATHEXT")));
    // Used when PATHEXT is unset or holds no items; otherwise no bare name could be found.
    if (extensions.empty())
        extensions = {L".com", L".exe", L".bat", L".cmd"};
    const std::wstring wideName = toUtf16(name);
    for (const std::wstring &dir : splitList(environmentVariable(L"PATH"))) {
        const std::wstring stem = toUtf16(joinPath(toUtf8(dir), name));
        // A name that already carries an executable extension is tried as it is.
        const size_t dot = wideName.rfind(L'.');
        if (dot != std::wstring::npos
            && std::find(extensions.begin(), extensions.end(), lower(wideName.substr(dot))) != extensions.end()
            && isFile(stem))
            return toUtf8(stem);
        for (const std::wstring &extension : extensions) {
            if (isFile(stem + extension))
                return toUtf8(stem + extension);
        }
    }
    return std::nullopt;
}

std::string NativePlatform::homeFolder()
{
    return toUtf8(environmentVariable(L"USERPROFILE"));
}

bool NativePlatform::fileExists(const std::string &path)
{
    return isFile(toUtf16(path));
}

std::string NativePlatform::joinPath(std::string_view folder, std::string_view name) const
{
    // An empty folder gives a relative path, and back() below needs at least one character.
    if (folder.empty())
        return std::string(name);
    std::string joined(folder);
    if (joined.back() != '\\' && joined.back() != '/')
        joined += '\\';
    return joined + std::string(name);
}

std::string NativePlatform::baseName(std::string_view path) const
{
    // The colon counts as a separator, so C:tool.exe gives tool.exe. A path that ends in a
    // separator gives an empty name.
    const size_t separator = path.find_last_of("\\/:");
    return std::string(separator == std::string_view::npos ? path : path.substr(separator + 1));
}

// A child that can't be started leaves started false and puts the reason in failure. A child that
// ran has started set, and failure filled only for a nonzero exit code.
ChildResult NativePlatform::run(const ChildRun &child)
{
    ChildResult result;
    const std::wstring program = toUtf16(child.program);
    std::vector<std::wstring> args;
    for (const std::string &arg : child.args)
        args.push_back(toUtf16(arg));
    // Not const, because CreateProcessW may write into the command line buffer.
    std::wstring commandLine = buildCommandLine(program, args);

    Handles handles;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles.forStream(child.input, STD_INPUT_HANDLE);
    startup.hStdError = handles.forStream(child.error, STD_ERROR_HANDLE);
    // Stays null unless output is captured, and so also serves as the capture flag further down.
    HANDLE captureRead = nullptr;
    if (child.output == Stream::Capture) {
        SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
        HANDLE captureWrite = nullptr;
        if (!CreatePipe(&captureRead, &captureWrite, &inherit, 0)) {
            result.failure = "cannot start " + child.program + ": " + systemMessage(GetLastError());
            return result;
        }
        handles.own(captureRead);
        // Both pipe ends were created inheritable, but the child needs only the write end. The
        // read end stays with the agent.
        SetHandleInformation(captureRead, HANDLE_FLAG_INHERIT, 0);
        startup.hStdOutput = handles.own(captureWrite);
    } else {
        startup.hStdOutput = handles.forStream(child.output, STD_OUTPUT_HANDLE);
    }

    std::wstring environment;
    if (child.withTerm)
        environment = environmentWithTerm();
    PROCESS_INFORMATION process{};
    // Handle inheritance must be on for the standard handles to reach the child. A null
    // environment means the agent's own, and the Unicode flag describes the wide block passed
    // otherwise.
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
            child.withTerm ? environment.data() : nullptr, nullptr, &startup, &process)) {
        result.failure = "cannot start " + child.program + ": " + systemMessage(GetLastError());
        return result;
    }
    CloseHandle(process.hThread);
    handles.own(process.hProcess);
    // Our copy of the pipe's write end must go, or the read never ends.
    if (captureRead != nullptr)
        handles.close(startup.hStdOutput);

    // Reading to the end comes before the wait: a child that fills the pipe blocks until someone
    // reads, and waiting first would then never finish.
    if (captureRead != nullptr) {
        char buffer[4096];
        DWORD got = 0;
        while (ReadFile(captureRead, buffer, sizeof buffer, &got, nullptr) && got > 0)
            result.output.append(buffer, got);
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);
    result.started = true;
    result.exitCode = exitCode;
    if (exitCode != 0)
        result.failure = exitStatusText(exitCode);
    return result;
}

void NativePlatform::writeOut(std::string_view bytes)
{
    writeAll(STD_OUTPUT_HANDLE, bytes);
}

void NativePlatform::writeErr(std::string_view bytes)
{
    writeAll(STD_ERROR_HANDLE, bytes);
}

// Console and pipe writes are complete when WriteFile returns.
void NativePlatform::letOutputPass() {}

} // namespace agent
