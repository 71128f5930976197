// The plant the bus benchmarks read, on Linux and under Wine alike: one station at 12 Mbit/s with
// a 16-bit word (index 10) and the largest block of 16-bit words (index 11).
#pragma once
#include <cstdint>

constexpr uint32_t baudRate = 12000000;
constexpr int blockElements = 118;   // 236 bytes, the largest block

constexpr const char* plantText =
    "[board]\n"
    "baud_rate = 12000000\n"
    "[[station]]\n"
    "cr = 1\n"
    "  [[station.object]]\n"
    "  index = 10\n"
    "  type = \"uint16\"\n"
    "  value = 1500\n"
    "  [[station.object]]\n"
    "  index = 11\n"
    "  code = \"array\"\n"
    "  type = \"int16\"\n"
    "  elements = 118\n";
