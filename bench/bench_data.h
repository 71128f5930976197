// Data the benchmarks share: varied reply bytes (no conversion meets its zero shortcut) and
// a 200-line initialization file.
#pragma once
#include <cstdint>

constexpr uint32_t blockBytes = 236;   // the most one block carries

// At least blockBytes + 8 bytes; every 32-bit group a Siemens value with a nonzero mantissa.
const uint8_t* VariedBytes();
// The path of a 200-line initialization file in the benchmarks' own directory.
const char* InitFile200();
// The benchmarks' directory, created once and made the current directory.
const char* BenchDirectory();
