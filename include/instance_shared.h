/* What the processes of one driver instance share beside the instance mutex, and the name of
 * that mutex: the contract between a running driver and any monitor, of either word size, in
 * another process (zemhost monitor, the Prometheus export, a tool of a plant's own).
 *
 * The shared block is `namedMutexSharedBytes` bytes (on Linux from byte 4096 of
 * /dev/shm/SEMZEMPHnn, on Windows the mapping SEMZEMPHnn_SHARED). From its start lies the
 * mailbox's record of outstanding and stale requests, the driver's own; from byte
 * `countersOffset` the counters' record below, whose `tag` and `version` say which layout it
 * has; the block's last kilobyte holds the mailbox's marks of the request numbers given up on
 * (card/outstanding.h). Fixed-width fields at fixed offsets, the same on i686 and x86-64; nothing in them is a
 * pointer. Readers check every index and length they take from it: any process of the user
 * can write these bytes.
 *
 * Usable from C (C11) and C++. */
#ifndef RARUR_INSTANCE_SHARED_H
#define RARUR_INSTANCE_SHARED_H

#include <inttypes.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
#define RARUR_INT_CONSTANT(name, value) constexpr int name = value;
#define RARUR_WORD_CONSTANT(name, value) constexpr uint32_t name = value;
#define RARUR_WORD_ENUM(name) enum name : uint32_t
#define RARUR_ALIGN8 alignas(8)   /* on a first member: the 64-bit counts lie 8-aligned on i686 too */
#define RARUR_STATIC_ASSERT(condition) static_assert(condition, #condition)
#else
#define RARUR_INT_CONSTANT(name, value) enum { name = value };
#define RARUR_WORD_CONSTANT(name, value) enum { name = value };
#define RARUR_WORD_ENUM(name) enum name
#define RARUR_ALIGN8 _Alignas(8)
#define RARUR_STATIC_ASSERT(condition) _Static_assert(condition, #condition)
#endif

/* The instance mutex's name, "SEMZEMPHnn" (two digits at least), into `name` of `size`
 * bytes; 16 bytes hold every instance number. */
static inline void FormatInstanceMutexName(char* name, size_t size, uint32_t instance) {
    snprintf(name, size, "SEMZEMPH%02" PRIu32, instance);
}

/* Offsets in the shared block: the outstanding-request record owns the bytes before the
 * counters' record. */
RARUR_WORD_CONSTANT(outstandingOffset, 0)
RARUR_WORD_CONSTANT(countersOffset, 256)
RARUR_WORD_CONSTANT(countersTag, 0x52544E43)   /* "CNTR" in memory */
RARUR_WORD_CONSTANT(countersVersion, 2)

RARUR_INT_CONSTANT(crSlots, 64)                /* the CRs in use, first come first served */
RARUR_INT_CONSTANT(otherCrSlot, 64)            /* every further CR adds here */
RARUR_WORD_CONSTANT(otherCrs, 0xFFFF)          /* the CR number shown for that slot */
RARUR_INT_CONSTANT(faultCodeSlots, 8)
RARUR_INT_CONSTANT(remoteErrorSlots, 8)
RARUR_INT_CONSTANT(replyTimeBuckets, 32)       /* bucket b: b significant bits of microseconds */
RARUR_INT_CONSTANT(failureTextBytes, 112)

RARUR_WORD_ENUM(RequestKind) { requestRead, requestWrite, requestLookup, requestAbort, requestKinds };

RARUR_WORD_ENUM(FailureKind) {
    failureNone,
    failurePutFailed,
    failureReplyTimeout,
    failureGetFailed,
    failureWrongNumber,
    failureFault,          /* a negative reply; its code says which */
    failureRemoteError,    /* fault ALI_REMOTE_ERROR; its code is class * 256 + code */
    failureTokenRing,      /* the card stayed out of the token ring */
    failureOwnerDied       /* a process of the instance died waiting for a reply on the CR */
};

typedef struct FaultCount {
    RARUR_ALIGN8 uint32_t code;
    uint32_t reserved;
    uint64_t count;
} FaultCount;

typedef struct RemoteErrorCount {
    RARUR_ALIGN8 uint8_t errClass;
    uint8_t errCode;
    uint8_t reserved[6];
    uint64_t count;
} RemoteErrorCount;

typedef struct CrCounters {
    RARUR_ALIGN8 uint32_t cr;
    uint32_t inUse;
    uint64_t sent[requestKinds];
    uint64_t positive;
    uint64_t putFailed;
    uint64_t replyTimeouts;
    uint64_t getFailed;
    uint64_t wrongNumber;
    uint64_t faults;              /* negative replies of every code */
    uint64_t retries;
    uint64_t staleDropped;
    uint64_t tokenRingWaits;
    uint64_t tokenRingFailures;
    uint64_t ownerDied;           /* exchanges a dead process left, settled by the next one */
    FaultCount faultCodes[faultCodeSlots];
    uint64_t otherFaultCodes;     /* codes beyond the slots */
    RemoteErrorCount remoteErrors[remoteErrorSlots];
    uint64_t otherRemoteErrors;
    uint64_t replies;             /* exchanges that got a reply, timed below */
    uint64_t replyMicrosTotal;
    uint64_t replyMicrosMax;
    uint64_t replyMicros[replyTimeBuckets];
    /* The last failure is written under a sequence number, odd while it changes, so that a
     * reader in another process can tell a torn copy. */
    uint64_t lastFailureSequence;
    uint64_t lastFailureUnixMicros;
    uint32_t lastFailureKind;
    uint32_t lastFailureCode;
    char lastFailureText[failureTextBytes];   /* NUL-terminated when intact */
} CrCounters;

typedef struct InstanceCounters {
    RARUR_ALIGN8 uint32_t tag;                 /* countersTag once set up; 0 in a new object */
    uint32_t version;
    uint64_t countingSinceUnixMicros;
    uint32_t recordBytes;
    uint32_t slotsInUse;          /* at most crSlots */
    uint64_t coldStarts;
    uint64_t bringUps;            /* attempts */
    uint64_t boardsReady;         /* attempts that brought the board up */
    uint64_t warmStarts;
    uint64_t mutexAcquired;
    uint64_t mutexWaits;          /* acquisitions that found the mutex held */
    uint64_t mutexWaitMicrosTotal;
    uint64_t mutexWaitMicrosLongest;
    uint64_t mutexTimeouts;
    uint64_t mutexAbandoned;
    uint64_t mutexFailures;
    uint8_t slotOfCr[256];        /* 0: no slot yet, else slot + 1 (at most otherCrSlot + 1) */
    /* The CR each request number was last sent on, + 1 (0: none yet; at most 256), so that a
     * late reply, which carries only its number, is counted on the CR it answers. */
    uint16_t crOfNumber[256];
    CrCounters crs[crSlots + 1];
} InstanceCounters;

RARUR_STATIC_ASSERT(sizeof(FaultCount) == 16 && sizeof(RemoteErrorCount) == 16);
RARUR_STATIC_ASSERT(offsetof(CrCounters, sent) == 8);
RARUR_STATIC_ASSERT(offsetof(CrCounters, faultCodes) == 128);
RARUR_STATIC_ASSERT(offsetof(CrCounters, otherFaultCodes) == 256);
RARUR_STATIC_ASSERT(offsetof(CrCounters, remoteErrors) == 264);
RARUR_STATIC_ASSERT(offsetof(CrCounters, replies) == 400);
RARUR_STATIC_ASSERT(offsetof(CrCounters, replyMicros) == 424);
RARUR_STATIC_ASSERT(offsetof(CrCounters, lastFailureSequence) == 680);
RARUR_STATIC_ASSERT(offsetof(CrCounters, lastFailureKind) == 696);
RARUR_STATIC_ASSERT(offsetof(CrCounters, lastFailureText) == 704);
RARUR_STATIC_ASSERT(sizeof(CrCounters) == 816);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, countingSinceUnixMicros) == 8);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, coldStarts) == 24);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, mutexFailures) == 104);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, slotOfCr) == 112);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, crOfNumber) == 368);
RARUR_STATIC_ASSERT(offsetof(InstanceCounters, crs) == 880);
RARUR_STATIC_ASSERT(sizeof(InstanceCounters) == 880 + 65 * 816);
RARUR_STATIC_ASSERT(countersOffset + sizeof(InstanceCounters) <= 65536);

#undef RARUR_INT_CONSTANT
#undef RARUR_WORD_CONSTANT
#undef RARUR_WORD_ENUM
#undef RARUR_ALIGN8
#undef RARUR_STATIC_ASSERT

#endif
