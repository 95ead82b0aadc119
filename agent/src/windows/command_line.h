#pragma once

#include <string>
#include <vector>

namespace agent {

// A CreateProcessW command line that CommandLineToArgvW (and the C runtime)
// splits back into exactly program followed by args.
std::wstring buildCommandLine(const std::wstring &program, const std::vector<std::wstring> &args);

} // namespace agent
