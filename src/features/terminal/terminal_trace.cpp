/*
 * Defines the trace category from info up, so debug lines start off.
 */
#include "features/terminal/terminal_trace.h"

Q_LOGGING_CATEGORY(lcTerminalTrace, "tarvex.terminal.trace", QtInfoMsg)
