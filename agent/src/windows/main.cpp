#include "../core/agent.h"
#include "../core/native_platform.h"
#include "utf16.h"

#include <windows.h>

#include <shellapi.h>

// The arguments as UTF-8, whatever the console's code page.
int main()
{
    int count = 0;
    wchar_t **wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 0; i < count; ++i)
        args.push_back(agent::toUtf8(wide[i]));
    LocalFree(wide);
    agent::NativePlatform platform;
    return agent::runAgent(args, platform);
}
