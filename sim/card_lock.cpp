// The card's locks within this process: the registry's, the trace writer's and a private card's.
// A shared card's lock is the one its processes share (sim/posix, sim/win32).
#include "platform/thread_lock.h"
#include "sim/card_handle.h"

namespace cifsim {

namespace {
ThreadLock* RegistryLock();
ThreadLock* TraceLock();
}  // namespace

void LockCard(CardHandle& handle) {
    if (handle.isPrivate) LockThreads(static_cast<ThreadLock*>(handle.osLock));
    else LockSharedCard(handle);
}

void UnlockCard(CardHandle& handle) {
    if (handle.isPrivate) UnlockThreads(static_cast<ThreadLock*>(handle.osLock));
    else UnlockSharedCard(handle);
}

void InitPrivateLock(CardHandle& handle) {
    if (handle.osLock == nullptr) handle.osLock = CreateThreadLock();
}

void FreePrivateLock(CardHandle& handle) {
    DestroyThreadLock(static_cast<ThreadLock*>(handle.osLock));
    handle.osLock = nullptr;
}

void LockRegistry() { LockThreads(RegistryLock()); }
void UnlockRegistry() { UnlockThreads(RegistryLock()); }
void LockTrace() { LockThreads(TraceLock()); }
void UnlockTrace() { UnlockThreads(TraceLock()); }

namespace {
// Made on first use, once, whichever thread comes first.
ThreadLock* RegistryLock() {
    static ThreadLock* const lock = CreateThreadLock();
    return lock;
}

ThreadLock* TraceLock() {
    static ThreadLock* const lock = CreateThreadLock();
    return lock;
}
}  // namespace

}  // namespace cifsim
