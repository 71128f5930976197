/*
 * Wraps a Windows critical section in a heap-allocated struct: the thread that holds it may lock
 * again, but must unlock once per lock, and destroying null does nothing.
 */
#include "platform/thread_lock.h"
#include <windows.h>
#include <new>

struct ThreadLock {
    CRITICAL_SECTION section;
};

ThreadLock* CreateThreadLock() {
    auto* lock = new (std::nothrow) ThreadLock;
    if (lock != nullptr) InitializeCriticalSection(&lock->section);
    return lock;
}

void DestroyThreadLock(ThreadLock* lock) {
    if (lock == nullptr) return;
    DeleteCriticalSection(&lock->section);
    delete lock;
}

void LockThreads(ThreadLock* lock) { EnterCriticalSection(&lock->section); }
void UnlockThreads(ThreadLock* lock) { LeaveCriticalSection(&lock->section); }
