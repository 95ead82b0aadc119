#pragma once

#include <QString>
#include <optional>

// The address a browser tab may open from what the user typed: trimmed, "https://"
// put in front when it names no scheme, and only http or https with a host. Anything
// else (file:, javascript:, a custom scheme, text that does not parse) gives none.
std::optional<QString> webAddressFrom(const QString &typed);
