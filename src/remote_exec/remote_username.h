#pragma once

#include <QString>
#include <optional>

// The one rule for names of accounts the app creates on remote hosts: the message that
// refuses `name` (judged trimmed), or none when it may be used.
std::optional<QString> validateRemoteUsername(const QString &name);
