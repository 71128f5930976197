// The instance's counters as they lie in the bytes that every process of the instance shares
// beside its mutex. Fixed-width fields at fixed offsets, the same on i686 and x86-64, so that a
// monitor of either word size reads a driver of the other; nothing in them is a pointer.
#pragma once
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>

// Bytes below this offset belong to the outstanding-request record of the mailbox.
constexpr uint32_t countersOffset = 256;
constexpr uint32_t countersTag = 0x52544E43;   // "CNTR" in memory
constexpr uint32_t countersVersion = 2;

constexpr int crSlots = 64;                     // the CRs in use, first come first served
constexpr int otherCrSlot = crSlots;            // every further CR adds here
constexpr uint32_t otherCrs = 0xFFFF;           // the CR number shown for that slot
constexpr int faultCodeSlots = 8;
constexpr int remoteErrorSlots = 8;
constexpr int replyTimeBuckets = 32;            // bucket b: b significant bits of microseconds
constexpr int failureTextBytes = 112;

enum RequestKind : uint32_t { requestRead, requestWrite, requestLookup, requestAbort, requestKinds };

enum FailureKind : uint32_t {
    failureNone,
    failurePutFailed,
    failureReplyTimeout,
    failureGetFailed,
    failureWrongNumber,
    failureFault,          // a negative reply; its code says which
    failureRemoteError,    // fault ALI_REMOTE_ERROR; its code is class * 256 + code
    failureTokenRing,      // the card stayed out of the token ring
    failureOwnerDied,      // a process of the instance died waiting for a reply on the CR
};

struct alignas(8) FaultCount {
    uint32_t code;
    uint32_t reserved;
    uint64_t count;
};

struct alignas(8) RemoteErrorCount {
    uint8_t errClass;
    uint8_t errCode;
    uint8_t reserved[6];
    uint64_t count;
};

struct alignas(8) CrCounters {
    uint32_t cr;
    uint32_t inUse;
    uint64_t sent[requestKinds];
    uint64_t positive;
    uint64_t putFailed;
    uint64_t replyTimeouts;
    uint64_t getFailed;
    uint64_t wrongNumber;
    uint64_t faults;              // negative replies of every code
    uint64_t retries;
    uint64_t staleDropped;
    uint64_t tokenRingWaits;
    uint64_t tokenRingFailures;
    uint64_t ownerDied;           // exchanges a dead process left, settled by the next one
    FaultCount faultCodes[faultCodeSlots];
    uint64_t otherFaultCodes;     // codes beyond the slots
    RemoteErrorCount remoteErrors[remoteErrorSlots];
    uint64_t otherRemoteErrors;
    uint64_t replies;             // exchanges that got a reply, timed below
    uint64_t replyMicrosTotal;
    uint64_t replyMicrosMax;
    uint64_t replyMicros[replyTimeBuckets];
    // The last failure is written under a sequence number, odd while it changes, so that a
    // reader in another process can tell a torn copy.
    uint64_t lastFailureSequence;
    uint64_t lastFailureUnixMicros;
    uint32_t lastFailureKind;
    uint32_t lastFailureCode;
    char lastFailureText[failureTextBytes];
};

struct alignas(8) InstanceCounters {
    uint32_t tag;                 // countersTag once set up; 0 in a new object
    uint32_t version;
    uint64_t countingSinceUnixMicros;
    uint32_t recordBytes;
    uint32_t slotsInUse;
    uint64_t coldStarts;
    uint64_t bringUps;            // attempts
    uint64_t boardsReady;         // attempts that brought the board up
    uint64_t warmStarts;
    uint64_t mutexAcquired;
    uint64_t mutexWaits;          // acquisitions that found the mutex held
    uint64_t mutexWaitMicrosTotal;
    uint64_t mutexWaitMicrosLongest;
    uint64_t mutexTimeouts;
    uint64_t mutexAbandoned;
    uint64_t mutexFailures;
    uint8_t slotOfCr[256];        // 0: no slot yet, else slot + 1
    // The CR each request number was last sent on, + 1 (0: none yet), so that a late reply,
    // which carries only its number, is counted on the CR it answers.
    uint16_t crOfNumber[256];
    CrCounters crs[crSlots + 1];
};

static_assert(sizeof(FaultCount) == 16 && sizeof(RemoteErrorCount) == 16);
static_assert(offsetof(CrCounters, sent) == 8);
static_assert(offsetof(CrCounters, faultCodes) == 128);
static_assert(offsetof(CrCounters, otherFaultCodes) == 256);
static_assert(offsetof(CrCounters, remoteErrors) == 264);
static_assert(offsetof(CrCounters, replies) == 400);
static_assert(offsetof(CrCounters, replyMicros) == 424);
static_assert(offsetof(CrCounters, lastFailureSequence) == 680);
static_assert(offsetof(CrCounters, lastFailureKind) == 696);
static_assert(offsetof(CrCounters, lastFailureText) == 704);
static_assert(sizeof(CrCounters) == 816);
static_assert(offsetof(InstanceCounters, countingSinceUnixMicros) == 8);
static_assert(offsetof(InstanceCounters, coldStarts) == 24);
static_assert(offsetof(InstanceCounters, mutexFailures) == 104);
static_assert(offsetof(InstanceCounters, slotOfCr) == 112);
static_assert(offsetof(InstanceCounters, crOfNumber) == 368);
static_assert(offsetof(InstanceCounters, crs) == 880);
static_assert(sizeof(InstanceCounters) == 880 + 65 * 816);
static_assert(countersOffset + sizeof(InstanceCounters) <= 65536);
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free && std::atomic_ref<uint32_t>::is_always_lock_free &&
                  std::atomic_ref<uint16_t>::is_always_lock_free,
              "the counters are read by other processes while they change");
static_assert(std::atomic_ref<uint64_t>::required_alignment == 8);

// One writer at a time (the holder of the instance mutex), so a load and a store suffice.
inline uint64_t LoadCounter(const uint64_t& field) {
    return std::atomic_ref<uint64_t>(const_cast<uint64_t&>(field)).load(std::memory_order_relaxed);
}
inline void StoreCounter(uint64_t& field, uint64_t value) {
    std::atomic_ref<uint64_t>(field).store(value, std::memory_order_relaxed);
}
inline void AddCounter(uint64_t& field, uint64_t n = 1) { StoreCounter(field, LoadCounter(field) + n); }

// The bucket of a reply time: its number of significant bits, the last bucket open-ended.
inline int ReplyTimeBucket(uint64_t micros) {
    const int bits = static_cast<int>(std::bit_width(micros));   // 0 to 64
    return bits < replyTimeBuckets ? bits : replyTimeBuckets - 1;
}
