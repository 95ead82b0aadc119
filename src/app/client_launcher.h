#pragma once

#include <optional>

// The native runner's client-launcher mode:
//   tarvex --tarvex-client-launcher --parent-pid=N --session-id=S -- program arguments...
// asks the kernel to end the launched program (SIGTERM) when its parent goes, checks that
// the parent is still N, and replaces itself with the program, standard streams inherited
// (looked up on PATH when it names no folder). No shell takes part.
// Gives nothing when the command line is not in this mode, else the exit code of a launch
// that failed (a successful launch does not return).
std::optional<int> runClientLauncher(int argc, char **argv);
