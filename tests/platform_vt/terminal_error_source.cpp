/*
 * Raises the error by putting -5 through the bindings' own result conversion.
 */
#include "terminal_error_source.h"

#include "emulator/ghostty_bindings.h"

void throwUnknownTerminalValue()
{
    ghosttyFromValue<GhosttyResult>(-5);
}
