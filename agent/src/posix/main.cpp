/*
 * Passes the process arguments to runAgent and returns its exit code.
 */
#include "../core/agent.h"
#include "../core/native_platform.h"

int main(int argc, char **argv)
{
    agent::NativePlatform platform;
    return agent::runAgent(std::vector<std::string>(argv, argv + argc), platform);
}
