#include "host/zemhost/monitor/monitor_snapshot.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include "host/zemhost/platform/host_time.h"
#include "platform/named_mutex.h"

namespace {
constexpr int failureCopyAttempts = 100;

void CopyWords(const void* from, void* to, size_t bytes);
void CopyLastFailure(const CrCounters& from, CrCounters& to);
}

std::string InstanceMutexName(int instance) {
    char name[32];
    std::snprintf(name, sizeof name, "SEMZEMPH%02u", static_cast<unsigned>(instance));
    return name;
}

SnapshotState TakeSnapshot(int instance, MonitorSnapshot& snapshot) {
    const void* view = OpenNamedMutexSharedView(InstanceMutexName(instance).c_str());
    if (view == nullptr) return SnapshotState::NotRunning;
    const auto* live = reinterpret_cast<const InstanceCounters*>(static_cast<const unsigned char*>(view) + countersOffset);
    snapshot.takenMillis = ReadWallClockMillis();
    snapshot.takenSteadyMillis = ReadMonotonicMillis();
    CopyWords(live, &snapshot.counters, sizeof(InstanceCounters));
    InstanceCounters& copy = snapshot.counters;
    const bool counting = copy.tag == countersTag && copy.version == countersVersion &&
                          copy.recordBytes == sizeof(InstanceCounters);
    if (counting)
        for (int i = 0; i <= crSlots; ++i) CopyLastFailure(live->crs[i], copy.crs[i]);
    CloseNamedMutexSharedView(view);
    return counting ? SnapshotState::Taken : SnapshotState::NoCounters;
}

std::vector<const CrCounters*> ListCrs(const InstanceCounters& counters) {
    std::vector<const CrCounters*> crs;
    for (const CrCounters& slot : counters.crs)
        if (slot.inUse != 0) crs.push_back(&slot);
    return crs;
}

uint64_t CountRequests(const CrCounters& cr) {
    uint64_t total = 0;
    for (uint64_t sent : cr.sent) total += sent;
    return total;
}

// A fault that started a token-ring wait is among the faults already.
uint64_t CountErrors(const CrCounters& cr) {
    return cr.putFailed + cr.replyTimeouts + cr.getFailed + cr.wrongNumber + cr.faults + cr.ownerDied;
}

// Bucket b holds the times of b significant bits: from 2^(b-1) up to below 2^b microseconds.
uint64_t EstimateReplyMicros(const CrCounters& cr, double q) {
    uint64_t replies = 0;
    for (uint64_t n : cr.replyMicros) replies += n;
    if (replies == 0) return 0;
    const double rank = std::ceil(q * static_cast<double>(replies));
    double below = 0;
    for (int b = 0; b < replyTimeBuckets; ++b) {
        const double in = static_cast<double>(cr.replyMicros[b]);
        if (in == 0 || below + in < rank) {
            below += in;
            continue;
        }
        const double low = b == 0 ? 0 : std::ldexp(1.0, b - 1);
        const double high = b == 0 ? 0 : std::ldexp(1.0, b);
        const double estimate = low + (high - low) * (rank - below) / in;
        const uint64_t micros = static_cast<uint64_t>(estimate);
        return micros < cr.replyMicrosMax ? micros : cr.replyMicrosMax;
    }
    return cr.replyMicrosMax;
}

const char* NameFailureKind(uint32_t kind) {
    switch (kind) {
    case failurePutFailed: return "put failed";
    case failureReplyTimeout: return "reply timeout";
    case failureGetFailed: return "get failed";
    case failureWrongNumber: return "wrong number";
    case failureFault: return "fault";
    case failureRemoteError: return "remote error";
    case failureTokenRing: return "not in token ring";
    case failureOwnerDied: return "owner died";
    default: return "none";
    }
}

// Codes as the driver's log shows them: library results signed, faults and remote errors
// by their numbers.
std::string DescribeFailureCode(const CrCounters& cr) {
    char text[32];
    switch (cr.lastFailureKind) {
    case failurePutFailed:
    case failureReplyTimeout:
    case failureGetFailed:
        std::snprintf(text, sizeof text, "rc=%d", static_cast<int>(static_cast<int32_t>(cr.lastFailureCode)));
        break;
    case failureRemoteError:
        std::snprintf(text, sizeof text, "class %u code %u", cr.lastFailureCode >> 8, cr.lastFailureCode & 0xFF);
        break;
    case failureWrongNumber:
    case failureOwnerDied:
        std::snprintf(text, sizeof text, "number %u", cr.lastFailureCode);
        break;
    default:
        std::snprintf(text, sizeof text, "f=%u", cr.lastFailureCode);
        break;
    }
    return text;
}

namespace {
// Word by word with atomic loads: the driver stores whole words, so no count is torn.
void CopyWords(const void* from, void* to, size_t bytes) {
    auto* source = static_cast<uint64_t*>(const_cast<void*>(from));
    auto* target = static_cast<uint64_t*>(to);
    for (size_t i = 0; i < bytes / sizeof(uint64_t); ++i)
        target[i] = std::atomic_ref<uint64_t>(source[i]).load(std::memory_order_relaxed);
}

// The last failure is several words long; its sequence number tells a copy taken while it
// changed, which is then taken again.
void CopyLastFailure(const CrCounters& from, CrCounters& to) {
    auto& sequence = const_cast<uint64_t&>(from.lastFailureSequence);
    constexpr size_t first = offsetof(CrCounters, lastFailureUnixMicros);
    for (int attempt = 0; attempt < failureCopyAttempts; ++attempt) {
        const uint64_t before = std::atomic_ref<uint64_t>(sequence).load(std::memory_order_acquire);
        CopyWords(reinterpret_cast<const unsigned char*>(&from) + first, reinterpret_cast<unsigned char*>(&to) + first,
                  sizeof(CrCounters) - first);
        std::atomic_thread_fence(std::memory_order_acquire);
        const uint64_t after = std::atomic_ref<uint64_t>(sequence).load(std::memory_order_relaxed);
        if (before == after && before % 2 == 0) break;
    }
    to.lastFailureText[failureTextBytes - 1] = 0;
}
}
