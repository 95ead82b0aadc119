#pragma once

#include <QLoggingCategory>

// The steps from a restored or opened tab to its first output, as debug lines
// (QT_LOGGING_RULES="tarvex.terminal.trace.debug=true"; "%{time process}" in
// QT_MESSAGE_PATTERN gives each its time since the start).
Q_DECLARE_LOGGING_CATEGORY(lcTerminalTrace)
