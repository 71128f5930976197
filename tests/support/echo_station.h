// A card that allocates nothing: one station that answers every request positively at once,
// reads with a fixed pattern from reply data byte 8 on, lookups with one variable. For the
// hot-path checks and the benchmarks, where recording every call would itself allocate.
#pragma once
#include <cstdint>

struct EchoStationCounters {
    uint64_t puts;
    uint64_t gets;
    uint64_t logLines;
    uint64_t sleptMicros;
};

EchoStationCounters& EchoCounters();
// One put and one get straight on the card, the floor under every driver request.
void EchoRoundTrip();
