#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace agent {

// A JSON string literal: quotes, backslashes and control characters escaped,
// bytes that are not UTF-8 replaced by U+FFFD so the reply stays valid JSON.
std::string jsonString(std::string_view text);

// A compact JSON object whose members keep the order in which they are added.
class JsonObject {
public:
    JsonObject &text(std::string_view key, std::string_view value);
    JsonObject &number(std::string_view key, long long value);
    JsonObject &boolean(std::string_view key, bool value);
    std::string str() const { return "{" + _members + "}"; }

private:
    JsonObject &raw(std::string_view key, const std::string &value);
    std::string _members;
};

std::string jsonArray(const std::vector<std::string> &elements);

} // namespace agent
