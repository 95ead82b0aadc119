#include "../core/agent.h"
#include "posix_platform.h"

int main(int argc, char **argv)
{
    agent::PosixPlatform platform;
    return agent::runAgent(std::vector<std::string>(argv, argv + argc), platform);
}
