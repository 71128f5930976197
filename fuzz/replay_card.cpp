// A card whose replies come from the fuzzer's input: header fields and data bytes as given.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include "cif_api.h"
#include "host_log.h"
#include "platform/clock.h"
#include "fuzz/replay_card.h"

namespace {
const uint8_t* input = nullptr;
size_t inputSize = 0;
size_t position = 0;
}

void ReplayFrom(const uint8_t* data, size_t size) {
    input = data;
    inputSize = size;
    position = 0;
}

static uint8_t NextByte() { return position < inputSize ? input[position++] : 0; }

void SleepMicros(uint64_t, ClockUser) {}
uint64_t NowMicros() { return 0; }

extern "C" int talpro_err(int, const char* format, ...) {
    char line[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return 0;
}

// No tick counter beside this clock: a mark is a reading, timed by a second one.
ClockMark MarkNow() { return {NowMicros(), 0}; }
uint64_t MicrosSince(const ClockMark& mark) {
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}

extern "C" {
short CIF_API DevPutMessage(unsigned short, CifMessage*, uint32_t) { return 0; }
// Every reply: 8 header bytes and 280 data bytes from the input, zero once it runs out.
short CIF_API DevGetMessage(unsigned short, unsigned short size, CifMessage* message, uint32_t) {
    uint8_t bytes[sizeof(CifMessage)];
    for (uint8_t& b : bytes) b = NextByte();
    std::memcpy(message, bytes, size < sizeof bytes ? size : sizeof bytes);
    return 0;
}
short CIF_API DevGetTaskState(unsigned short, unsigned short, unsigned short size, void* buffer) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    for (unsigned i = 0; i < size; ++i) out[i] = NextByte();
    return 0;
}
}
