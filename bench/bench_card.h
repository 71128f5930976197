// The benchmarks' card: answers every request positively at once, with a reply filled once
// beforehand, and copies no more into the caller's message than the reply holds. It
// allocates nothing and logs nothing, so what a benchmark measures beside it is the driver.
#pragma once
#include <cstdint>

// Reply value bytes (from reply data byte 8 on), set before a benchmark runs.
void BenchCardSetValues(const uint8_t* bytes, uint32_t count);
// One bare put and get of a read whose reply carries valueBytes, the floor under a request:
// true when the message taken carries the request's number, as any read looks before it takes
// the value.
bool BenchCardRoundTrip(uint32_t valueBytes);
uint64_t BenchLogLines();
