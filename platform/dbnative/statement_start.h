#pragma once

#include <string_view>

namespace dbnative {

// How the engine's comments read: MySQL's "#" lines, "-- " only before a blank, and
// executable comments ("/*!", "/*M!"), which are text the server runs.
enum class SqlComments { standard, mysql };

// The statement reads rows: its first word after blanks and comments (and, on MySQL,
// opening parentheses) is SELECT, WITH, VALUES or TABLE.
bool readsRows(std::string_view statement, SqlComments comments);

} // namespace dbnative
