#pragma once

#include <QLoggingCategory>

// The steps from the process start to the first paint of the screen a person sees, as
// debug lines (QT_LOGGING_RULES="tarvex.startup.trace.debug=true"; "%{time process}" in
// QT_MESSAGE_PATTERN gives each its time since the start).
Q_DECLARE_LOGGING_CATEGORY(lcStartupTrace)
