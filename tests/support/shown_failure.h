#pragma once

#include "l10n/failure_text.h"

#include <functional>

// What the user reads of the failure a step ends with; "(no failure)" when it succeeds.
inline QString shownFailure(const std::function<void()> &step)
{
    try {
        step();
    } catch (const std::exception &failure) {
        return failureText(failure);
    }
    return QStringLiteral("(no failure)");
}
