#include "bench/bench_card.h"
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "cif_api.h"
#include "platform/clock.h"
#include "platform/cpu_ticks.h"

namespace {
// Element bytes by memtype, for the length of a read's reply.
constexpr uint8_t elementBytes[12] = {0, 1, 1, 2, 4, 1, 2, 4, 4, 0, 0, 0};
constexpr uint32_t headerBytes = 8;
constexpr uint32_t requestFieldBytes = 8;

CifMessage reply{};
uint32_t replyDataBytes = requestFieldBytes;
uint8_t pendingNumber = 0;
bool pending = false;
uint64_t logLines = 0;
uint64_t sleptMicros = 0;
char lastLine[512];

// Multiplies the element size by the count in the request: 118 elements of two bytes give 236. The
// result is capped at the room behind the reply's fields, and services other than a read return no
// values.
uint32_t ReplyValueBytes(const CifMessage& request) {
    if (request.data[7] != cifServiceRead) return 0;
    uint32_t memtype = request.data[6];
    uint32_t perElement = memtype < sizeof elementBytes ? elementBytes[memtype] : 1;
    uint32_t bytes = perElement * request.data[5];
    return bytes < cifDataBytes - requestFieldBytes ? bytes : cifDataBytes - requestFieldBytes;
}
}

void BenchCardSetValues(const uint8_t* bytes, uint32_t count) {
    if (count > cifDataBytes - requestFieldBytes) count = cifDataBytes - requestFieldBytes;
    std::memcpy(reply.data + requestFieldBytes, bytes, count);
}

bool BenchCardRoundTrip(uint32_t valueBytes) {
    static CifMessage request{1, 16, 8, 0, 0, 0, cifCommandRequest, 0, {}};
    static CifMessage answer;
    request.data[5] = static_cast<uint8_t>(valueBytes);
    request.data[6] = 5;   // one byte an element
    request.data[7] = cifServiceRead;
    DevPutMessage(0, &request, 100);
    return DevGetMessage(0, sizeof answer, &answer, 100) == 0 && answer.number == request.number;
}

uint64_t BenchLogLines() { return logLines; }

// The driver's sleeps (the bring-up's pause) are skipped, but its clock reads cost what they
// cost in the library as shipped: the system's monotonic clock, moved on by the skipped sleeps.
void SleepMicros(uint64_t micros, ClockUser) { sleptMicros += micros; }
uint64_t NowMicros() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint32_t>(now.tv_nsec) / 1000u + sleptMicros;
}
// As the library marks an exchange's put and times its reply; the counter is scaled by the real
// clock, without the skipped sleeps.
ClockMark MarkNow() {
    ClockMark mark = cputicks::MarkClock([] { return NowMicros() - sleptMicros; });
    if (mark.micros != 0) mark.micros += sleptMicros;
    return mark;
}
uint64_t MicrosSince(const ClockMark& mark) {
    uint64_t micros = 0;
    if (cputicks::MicrosSinceTicks(mark.ticks, &micros)) return micros;
    const uint64_t now = NowMicros();
    return now > mark.micros ? now - mark.micros : 0;
}

extern "C" int talpro_err(int, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The line is formatted but not printed, which keeps the formatting cost in the measurement
    // and the output out of it.
    vsnprintf(lastLine, sizeof lastLine, format, args);
    va_end(args);
    ++logLines;
    return 0;
}

extern "C" {
short CIF_API DevPutMessage(unsigned short, CifMessage* message, uint32_t) {
    pendingNumber = message->number;
    replyDataBytes = requestFieldBytes + ReplyValueBytes(*message);
    pending = true;
    return 0;
}
short CIF_API DevGetMessage(unsigned short, unsigned short size, CifMessage* message, uint32_t) {
    // A get without a preceding put times out, and so does a second get for the same put, because
    // the flag is cleared below.
    if (!pending) return DRV_DEV_GET_TIMEOUT;
    pending = false;
    reply.number = pendingNumber;
    reply.length = static_cast<uint8_t>(replyDataBytes);
    uint32_t bytes = headerBytes + replyDataBytes;
    std::memcpy(message, &reply, bytes < size ? bytes : size);
    return 0;
}
short CIF_API DevGetTaskState(unsigned short, unsigned short, unsigned short size, void* buffer) {
    std::memset(buffer, 0xFF, size);
    return 0;
}
}
