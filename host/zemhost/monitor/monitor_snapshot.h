// A copy of an instance's counters, taken from another process's shared bytes while they
// change, and the figures a monitor shows from it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "instance_shared.h"

struct MonitorSnapshot {
    int64_t takenMillis = 0;      // wall clock
    int64_t takenSteadyMillis = 0;
    InstanceCounters counters{};
    std::string owner;    // the user of another user's instance
    bool ownerRuns = false;   // a live process holds that user's object
    std::string damage;   // why the copy of the record cannot be trusted
};

enum class SnapshotState { Taken, NotRunning, NoCounters, Foreign, Damaged };

// Copies the counters from the instance's shared bytes, opened read-only for the copy alone,
// so that a monitor never keeps an instance's objects alive. The copy is checked before it is
// used: every index and length in it was written by another process (a crashed writer, a
// build of another version, a stray tool) and is taken only where it fits the record.
SnapshotState TakeSnapshot(int instance, MonitorSnapshot& snapshot);
// What in a copy of the record does not fit it, in words; empty when all of it does.
std::string CheckCounters(const InstanceCounters& counters);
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
