#pragma once

#include <string>

namespace dbnative {

// Appends value as a JSON string literal (control characters escaped, other bytes kept).
void appendJsonString(std::string &out, const std::string &value);

} // namespace dbnative
