#pragma once

#include <QString>
#include <optional>

// A device of the user's private network.
struct Machine {
    std::optional<QString> os;
    QString machineName;
};
