#include "terminal_error_source.h"

#include "ghostty_vte/ghostty_vte_bindings_generated.h"

void throwUnknownTerminalValue()
{
    ghosttyFromValue<GhosttyResult>(-5);
}
