/*
 * Replaces this process with another program when the first argument selects launcher mode, and
 * otherwise returns empty so that normal startup goes on. Before the exec it arranges to receive
 * SIGTERM when its parent dies. A number comes back only on failure, as the exit code.
 */
#include "app/client_launcher.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

#include <csignal>

std::optional<int> runClientLauncher(int argc, char **argv)
{
    if (argc < 2 || std::string_view(argv[1]) != "--tarvex-client-launcher")
        return std::nullopt;
    long parentPid = -1;
    int programAt = -1;
    for (int i = 2; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--") {
            programAt = i + 1;
            break;
        }
        if (argument.starts_with("--parent-pid="))
            parentPid = std::strtol(argv[i] + std::strlen("--parent-pid="), nullptr, 10);
        else if (!argument.starts_with("--session-id="))
            break;
    }
    if (parentPid <= 0 || programAt < 0 || programAt >= argc) {
        std::fprintf(stderr, "usage: --tarvex-client-launcher --parent-pid=N --session-id=S -- program [arguments]\n");
        return 2;
    }
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) {
        std::perror("prctl");
        return 1;
    }
    // The parent may have gone before the signal was armed.
    if (::getppid() != static_cast<pid_t>(parentPid))
        return 1;
    std::vector<char *> arguments(argv + programAt, argv + argc);
    // execvp finds the end of the arguments by this null. The process keeps its pid, and for an
    // ordinary program the parent-death signal stays armed across the exec.
    arguments.push_back(nullptr);
    ::execvp(arguments.front(), arguments.data());
    std::perror("execvp");
    return 127;
}
