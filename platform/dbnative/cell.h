#pragma once

#include "include/dbnative.h"

#include <cstdint>
#include <string>

namespace dbnative {

// One value of a row before it crosses the boundary.
struct Cell {
    int32_t type = DBNATIVE_QUERY_VALUE_NULL;
    int64_t integer = 0;
    uint64_t unsignedInteger = 0;
    double real = 0;
    std::string bytes;

    static Cell null() { return {}; }
    static Cell text(std::string value) { return {DBNATIVE_QUERY_VALUE_STRING, 0, 0, 0, std::move(value)}; }
    static Cell blob(std::string value) { return {DBNATIVE_QUERY_VALUE_BYTES, 0, 0, 0, std::move(value)}; }
    static Cell signedInt(int64_t value) { return {DBNATIVE_QUERY_VALUE_INT, value, 0, 0, {}}; }
    static Cell unsignedInt(uint64_t value) { return {DBNATIVE_QUERY_VALUE_UINT, 0, value, 0, {}}; }
    static Cell number(double value) { return {DBNATIVE_QUERY_VALUE_DOUBLE, 0, 0, value, {}}; }
};

struct Column {
    std::string name;
    int32_t type = DBNATIVE_COLUMN_CHAR;
};

} // namespace dbnative
