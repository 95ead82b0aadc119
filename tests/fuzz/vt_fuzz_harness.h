// One fuzz input run against a fresh terminal: records of (operation, length, payload)
// driving feed, resize, scrolling, clearing, render reads and the input encoders.
#pragma once

#include <cstddef>
#include <cstdint>

void runVtFuzzInput(const uint8_t *data, size_t size);
