/*
 * Answers requests from a single static slot: a put builds the reply at once, and the next get
 * hands it out and empties the slot. A second put before a get replaces the waiting reply. Time is
 * the sleptMicros counter, which advances as SleepMicros is called, so no call here really waits.
 */
#include "tests/support/echo_station.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "cif_api.h"
#include "host_log.h"
#include "platform/clock.h"

namespace {
EchoStationCounters counters;
CifMessage pending;
bool hasPending = false;
char lastLine[512];

// Starting from a copy of the request keeps its number and header. A request that is neither
// lookup nor read comes back unchanged but for f.
void Answer(const CifMessage& request) {
    pending = request;
    pending.f = 0;
    if (request.command == cifCommandLookup) {
        // index 0x0102, simple variable, unsigned 16-bit
        uint8_t description[7] = {0x02, 0x01, 7, 0, 6, 0, 0};
        std::memcpy(pending.data, description, sizeof description);
    } else if (request.data[7] == cifServiceRead) {
        // The pattern wraps at 256: byte 8 holds 56, byte 37 holds 3 (259 - 256).
        for (int i = 8; i < cifDataBytes; ++i) pending.data[i] = static_cast<uint8_t>(i * 7);
        pending.length = 8 + 236;   // every value byte a block can ask for
    }
    hasPending = true;
}
}

EchoStationCounters& EchoCounters() { return counters; }

void EchoRoundTrip() {
    static CifMessage request{1, 16, 8, 0, 0, 0, cifCommandRequest, 0, {}};
    static CifMessage reply;
    request.data[7] = cifServiceRead;
    DevPutMessage(0, &request, 100);
    DevGetMessage(0, sizeof reply, &reply, 100);
}

// The counter is also the clock, so zeroing it through EchoCounters turns time back; MicrosSince
// then gives 0 rather than a wrapped difference.
void SleepMicros(uint64_t micros, ClockUser) { counters.sleptMicros += micros; }
uint64_t NowMicros() { return counters.sleptMicros; }

// No tick counter beside this clock: a mark is a reading, timed by a second one.
ClockMark MarkNow() { return {NowMicros(), 0}; }
uint64_t MicrosSince(const ClockMark& mark) {
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}

// Formats each line in full but keeps only the latest, cut to 511 characters.
extern "C" int talpro_err(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(lastLine, sizeof lastLine, format, args);
    va_end(args);
    ++counters.logLines;
    return 0;
}

extern "C" {
short CIF_API DevPutMessage(unsigned short, CifMessage* message, uint32_t) {
    ++counters.puts;
    Answer(*message);
    return 0;
}
short CIF_API DevGetMessage(unsigned short, unsigned short size, CifMessage* message, uint32_t) {
    ++counters.gets;
    // An empty slot times out immediately, without advancing the clock.
    if (!hasPending) return DRV_DEV_GET_TIMEOUT;
    std::memcpy(message, &pending, size < sizeof pending ? size : sizeof pending);
    hasPending = false;
    return 0;
}
short CIF_API DevGetTaskState(unsigned short, unsigned short, unsigned short size, void* buffer) {
    std::memset(buffer, 0xFF, size);
    return 0;
}
}
