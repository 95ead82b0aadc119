#include "terminal_error_source.h"

#include "emulator/vt_library_functions.h"

void throwUnknownTerminalValue()
{
    ghosttyFromValue<GhosttyResult>(-5);
}
