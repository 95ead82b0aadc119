/*
 * Converts strings between UTF-8 and the UTF-16 of Windows' wide-character calls.
 */
#pragma once

#include <string>
#include <string_view>

namespace agent {

std::wstring toUtf16(std::string_view utf8);
std::string toUtf8(std::wstring_view utf16);

} // namespace agent
