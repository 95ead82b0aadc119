#pragma once

#include <QString>
#include <optional>

namespace sealed {

// A sealed triple counts only when all three texts are present and non-empty.
inline bool complete(const std::optional<QString> &blob, const std::optional<QString> &nonce,
                     const std::optional<QString> &key)
{
    return blob && !blob->isEmpty() && nonce && !nonce->isEmpty() && key && !key->isEmpty();
}

} // namespace sealed
