/*
 * Copies the counters another process keeps in its shared bytes, decides whether the copy is
 * usable, and computes figures from it. TakeSnapshot copies the record, checks its header, copies
 * again until the last-failure fields hold still, and ends with CheckCounters, so a Taken snapshot
 * has passed both checks. The figure functions read only the record they are given and touch no
 * shared memory. They rely on that order: the copy first, the checks next, the figures last.
 */
#include "host/zemhost/monitor/monitor_snapshot.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/shared_copy.h"

namespace {
constexpr int failureCopyAttempts = 100;

bool HaveSettledFailures(const InstanceCounters& first, const InstanceCounters& second);
std::string DescribeShortObject();
}

std::string InstanceMutexName(int instance) {
    char name[32];
    FormatInstanceMutexName(name, sizeof name, static_cast<uint32_t>(instance));
    return name;
}

SnapshotState TakeSnapshot(int instance, MonitorSnapshot& snapshot) {
    const std::string name = InstanceMutexName(instance);
    InstanceCounters& copy = snapshot.counters;
    // A snapshot object may be used again, so the words of an earlier damage must not outlast it.
    snapshot.damage.clear();
    SharedCopyState state = CopyNamedMutexShared(name.c_str(), countersOffset, &copy, sizeof copy, snapshot.owner);
    if (state == SharedCopyState::Missing) return SnapshotState::NotRunning;
    if (state == SharedCopyState::Foreign || state == SharedCopyState::Closed) {
        snapshot.ownerRuns = state == SharedCopyState::Foreign;
        return SnapshotState::Foreign;
    }
    // The wall clock serves for display and for the age of the count, the monotonic one for the
    // distance between two snapshots, which a change of the system time must not alter.
    snapshot.takenMillis = ReadWallClockMillis();
    snapshot.takenSteadyMillis = ReadMonotonicMillis();
    if (state == SharedCopyState::Short) {
        snapshot.damage = DescribeShortObject();
        return SnapshotState::Damaged;
    }
    // This comes before any other field is read: with another tag, version or size the bytes after
    // the header need not lie where InstanceCounters puts them.
    if (copy.tag != countersTag || copy.version != countersVersion || copy.recordBytes != sizeof(InstanceCounters))
        return SnapshotState::NoCounters;
    // The last failure of a CR is several words long, written under a sequence number that is
    // odd while it changes: two copies in a row with the same even numbers hold no torn one.
    auto again = std::make_unique<InstanceCounters>();
    // Each failed comparison makes the newer copy the first of the next pair. The limit ends the
    // loop even when some CR fails so often that no pair agrees; the newest copy then goes on to
    // CheckCounters.
    for (int attempt = 0; attempt < failureCopyAttempts; ++attempt) {
        state = CopyNamedMutexShared(name.c_str(), countersOffset, again.get(), sizeof *again, snapshot.owner);
        if (state == SharedCopyState::Missing) return SnapshotState::NotRunning;
        if (state != SharedCopyState::Copied) {
            snapshot.damage = DescribeShortObject();
            return SnapshotState::Damaged;
        }
        if (HaveSettledFailures(copy, *again)) break;
        copy = *again;
    }
    snapshot.damage = CheckCounters(copy);
    return snapshot.damage.empty() ? SnapshotState::Taken : SnapshotState::Damaged;
}

std::string CheckCounters(const InstanceCounters& c) {
    char text[160];
    if (c.slotsInUse > crSlots) {
        std::snprintf(text, sizeof text, "%u CR slots in use of %d", c.slotsInUse, crSlots);
        return text;
    }
    // crs has crSlots + 1 entries: one per CR, and a last one, at index crSlots, that the
    // remaining CRs share.
    for (int i = 0; i <= crSlots; ++i) {
        const CrCounters& cr = c.crs[i];
        if (cr.inUse > 1) {
            std::snprintf(text, sizeof text, "slot %d is marked %u, neither free nor in use", i, cr.inUse);
            return text;
        }
        // The rest of a free slot is not checked, which holds only as long as readers skip free
        // slots, as ListCrs does.
        if (cr.inUse == 0) continue;
        // An ordinary slot must name a CR from 0 to 255, the shared one must carry otherCrs.
        if (i < crSlots ? cr.cr > 255 : cr.cr != otherCrs) {
            std::snprintf(text, sizeof text, "slot %d names CR %u", i, cr.cr);
            return text;
        }
        if (cr.lastFailureKind > failureOwnerDied) {
            std::snprintf(text, sizeof text, "slot %d's last failure is of kind %u", i, cr.lastFailureKind);
            return text;
        }
        // The text is later read as a C string, which without a zero byte would run on past the
        // array.
        bool ended = false;
        for (char ch : cr.lastFailureText) ended = ended || ch == 0;
        if (!ended) {
            std::snprintf(text, sizeof text, "slot %d's last failure text has no end within its %d bytes", i,
                          failureTextBytes);
            return text;
        }
    }
    for (int n = 0; n < 256; ++n) {
        // The map holds slot + 1, with 0 for a CR that has no slot: 3 means slot 2, and crSlots +
        // 1 means the shared slot.
        const unsigned slot = c.slotOfCr[n];
        if (slot > crSlots + 1) {
            std::snprintf(text, sizeof text, "CR %d is mapped to slot %u of %d", n, slot - 1, crSlots + 1);
            return text;
        }
        // An ordinary slot in use must name the CR that maps to it. The shared slot is left out,
        // since it names no single CR.
        if (slot != 0 && slot - 1 < static_cast<unsigned>(crSlots) && c.crs[slot - 1].inUse &&
            c.crs[slot - 1].cr != static_cast<uint32_t>(n)) {
            std::snprintf(text, sizeof text, "CR %d is mapped to slot %u, which holds CR %u", n, slot - 1,
                          c.crs[slot - 1].cr);
            return text;
        }
        // Stored as CR + 1 too, so 256 stands for CR 255 and is the largest valid value.
        if (c.crOfNumber[n] > 256) {
            std::snprintf(text, sizeof text, "request number %d is said to be sent on CR %u", n, c.crOfNumber[n] - 1u);
            return text;
        }
    }
    return "";
}

// The pointers lead into the record passed in, so they are valid only while it lives.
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
    // Remote errors and tokenRingFailures are not part of this sum.
    return cr.putFailed + cr.replyTimeouts + cr.getFailed + cr.wrongNumber + cr.faults + cr.ownerDied;
}

// Bucket b holds the times of b significant bits: from 2^(b-1) up to below 2^b microseconds.
uint64_t EstimateReplyMicros(const CrCounters& cr, double q) {
    uint64_t replies = 0;
    for (uint64_t n : cr.replyMicros) replies += n;
    if (replies == 0) return 0;
    // The rank of the wanted reply, counted from 1 in order of time: with 10 replies and q = 0.5
    // it is 5.
    const double rank = std::ceil(q * static_cast<double>(replies));
    double below = 0;
    for (int b = 0; b < replyTimeBuckets; ++b) {
        const double in = static_cast<double>(cr.replyMicros[b]);
        // Skipping empty buckets also keeps the division below from dividing by 0.
        if (in == 0 || below + in < rank) {
            below += in;
            continue;
        }
        const double low = b == 0 ? 0 : std::ldexp(1.0, b - 1);
        const double high = b == 0 ? 0 : std::ldexp(1.0, b);
        // With rank 5, 4 replies below and 6 in bucket 10 (512 to 1024), this gives 512 + 512 * 1
        // / 6, or 597. A longest time of 550 would lower that to 550.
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
        // Kept unsigned in the record; the cast brings the sign back, so 4294967295 reads rc=-1.
        std::snprintf(text, sizeof text, "rc=%d", static_cast<int>(static_cast<int32_t>(cr.lastFailureCode)));
        break;
    case failureRemoteError:
        // The class lies above the low 8 bits: 0x8104 is class 129 code 4.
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
// Judges the first copy by the second: 4 and 4 is settled, 5 and 5 was caught during a write, 4
// and 6 changed in between. One unsettled slot, the shared one included, is enough for another
// round.
bool HaveSettledFailures(const InstanceCounters& first, const InstanceCounters& second) {
    for (int i = 0; i <= crSlots; ++i) {
        const uint64_t sequence = first.crs[i].lastFailureSequence;
        if (sequence % 2 != 0 || sequence != second.crs[i].lastFailureSequence) return false;
    }
    return true;
}

std::string DescribeShortObject() {
    return "the instance's shared object is shorter than its counters record (it was cut while being read)";
}
}
