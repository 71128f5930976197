// One process's use of one card: where its state lives, how it is locked, and what this process
// has opened, initialised and exchanged with it.
#pragma once
#include <cstdint>
#include <vector>
#include "sim/card_state.h"
#include "sim/control.h"

namespace cifsim {

struct CardHandle {
    CardState* state = nullptr;
    bool isPrivate = false;
    int openCount = 0;        // DevOpenDriver calls of this process not yet closed
    int initCount = 0;        // DevInitBoard calls not yet exited
    // The traffic record, kept only when asked (a private card, or KeepTraffic), as a ring of
    // the latest trafficRecordLimit records: `trafficOldest` is where the ring starts once full.
    bool keepTraffic = false;
    std::vector<TrafficRecord> traffic;
    size_t trafficOldest = 0;
    void* osMapping = nullptr; // the platform's mapping and lock objects of a shared card
    void* osLock = nullptr;    // a private card's ThreadLock
};

constexpr size_t trafficRecordLimit = 4096;

// The handle of a card number in this process, or null for a number out of range.
CardHandle* HandleOf(unsigned short card);

// The traffic ring (sim/traffic_record.cpp): adds a record, the oldest going once it is full;
// and the records oldest first.
void KeepTrafficRecord(CardHandle& handle, const TrafficRecord& record);
std::vector<TrafficRecord> TrafficInOrder(const CardHandle& handle);

// The registry of handles is guarded by one process-wide lock.
void LockRegistry();
void UnlockRegistry();
// The trace writer's lock, taken after the card lock is released (sim/trace.cpp).
void LockTrace();
void UnlockTrace();

// Card lock: the process-shared lock of a shared card, a process-local one of a private card
// (sim/card_lock.cpp).
void LockCard(CardHandle& handle);
void UnlockCard(CardHandle& handle);
void InitPrivateLock(CardHandle& handle);
void FreePrivateLock(CardHandle& handle);

// Shared cards (sim/posix, sim/win32): attach creates the card from the plant file when it does
// not exist yet; detach ends this process's use and removes the card after its last user.
short AttachSharedCard(unsigned short card, CardHandle& handle);
void DetachSharedCard(unsigned short card, CardHandle& handle);
// The lock that the processes of a shared card share.
void LockSharedCard(CardHandle& handle);
void UnlockSharedCard(CardHandle& handle);

// Takes the card's lock for the life of the object.
struct CardGuard {
    CardHandle& handle;
    explicit CardGuard(CardHandle& h) : handle(h) { LockCard(handle); }
    ~CardGuard() { UnlockCard(handle); }
    CardGuard(const CardGuard&) = delete;
    CardGuard& operator=(const CardGuard&) = delete;
};

}  // namespace cifsim
