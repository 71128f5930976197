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
    std::vector<TrafficRecord> traffic;
    void* osMapping = nullptr; // the platform's mapping and lock objects of a shared card
    void* osLock = nullptr;
};

// The handle of a card number in this process, or null for a number out of range.
CardHandle* HandleOf(unsigned short card);

// The registry of handles is guarded by one process-wide lock.
void LockRegistry();
void UnlockRegistry();
// The trace file has a lock of its own, taken inside the card lock.
void LockTrace();
void UnlockTrace();

// Card lock: the process-shared lock of a shared card, a process-local one of a private card.
void LockCard(CardHandle& handle);
void UnlockCard(CardHandle& handle);
void InitPrivateLock(CardHandle& handle);
void FreePrivateLock(CardHandle& handle);

// Shared cards (sim/posix, sim/win32): attach creates the card from the plant file when it does
// not exist yet; detach ends this process's use and removes the card after its last user.
short AttachSharedCard(unsigned short card, CardHandle& handle);
void DetachSharedCard(unsigned short card, CardHandle& handle);

// Takes the card's lock for the life of the object.
struct CardGuard {
    CardHandle& handle;
    explicit CardGuard(CardHandle& h) : handle(h) { LockCard(handle); }
    ~CardGuard() { UnlockCard(handle); }
    CardGuard(const CardGuard&) = delete;
    CardGuard& operator=(const CardGuard&) = delete;
};

}  // namespace cifsim
