#pragma once

#include "core/errors.h"

#include <QString>
#include <optional>

// Why a name is refused: what the user reads, and the English text for the log.
struct NameRefusal {
    FailureKind kind;
    QString message;

    StateError failure() const { return StateError(kind, message); }
};

// The one rule for names of accounts the app creates on remote hosts: the refusal of
// `name` (judged trimmed), or none when it may be used.
std::optional<NameRefusal> validateRemoteUsername(const QString &name);
