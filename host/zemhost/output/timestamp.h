// ISO 8601 UTC timestamps with milliseconds, as 2026-12-18T17:04:05.123Z.
#pragma once
#include <cstdint>
#include <string>

std::string FormatIsoTimestamp(int64_t millisSinceEpoch);
