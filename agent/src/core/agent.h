#pragma once

#include "platform.h"

#include <string>
#include <vector>

namespace agent {

// Runs one command line (args[0] is the program) and answers the exit code.
int runAgent(const std::vector<std::string> &args, Platform &platform);

} // namespace agent
