// One fuzz input run through the SQL text analysis: the first byte picks the dialect, the rest
// is the text (UTF-8). Aborts when a token, chunk or trim breaks its promise about the text.
#pragma once

#include <cstddef>
#include <cstdint>

void runSqlFuzzInput(const uint8_t *data, size_t size);
