// A copy of an instance's counters, taken from another process's shared bytes while they
// change, and the figures a monitor shows from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "card/counters_record.h"

struct MonitorSnapshot {
    int64_t takenMillis = 0;      // wall clock
    int64_t takenSteadyMillis = 0;
    InstanceCounters counters{};
};

enum class SnapshotState { Taken, NotRunning, NoCounters };

// Opens the instance's shared bytes read-only, copies the counters and closes them again, so
// that a monitor never keeps an instance's objects alive.
SnapshotState TakeSnapshot(int instance, MonitorSnapshot& snapshot);
std::string InstanceMutexName(int instance);

// The CRs with a slot, in slot order.
std::vector<const CrCounters*> ListCrs(const InstanceCounters& counters);
uint64_t CountRequests(const CrCounters& cr);
uint64_t CountErrors(const CrCounters& cr);
// The reply time below which a share q of the replies lies, read from the histogram
// (interpolated within its bucket, never above the longest seen).
uint64_t EstimateReplyMicros(const CrCounters& cr, double q);
const char* NameFailureKind(uint32_t kind);
std::string DescribeFailureCode(const CrCounters& cr);
