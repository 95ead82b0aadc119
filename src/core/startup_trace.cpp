/*
 * Defines the logging category and leaves its debug lines off by default.
 */
#include "core/startup_trace.h"

Q_LOGGING_CATEGORY(lcStartupTrace, "tarvex.startup.trace", QtInfoMsg)
