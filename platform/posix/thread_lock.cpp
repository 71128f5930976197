/*
 * Keeps a default pthread mutex in a heap block behind an opaque pointer; a thread must not lock
 * it again while holding it, and destruction needs it unlocked.
 */
#include "platform/thread_lock.h"
#include <pthread.h>
#include <new>

struct ThreadLock {
    pthread_mutex_t mutex;
};

ThreadLock* CreateThreadLock() {
    auto* lock = new (std::nothrow) ThreadLock;
    if (lock != nullptr) pthread_mutex_init(&lock->mutex, nullptr);
    return lock;
}

void DestroyThreadLock(ThreadLock* lock) {
    if (lock == nullptr) return;
    pthread_mutex_destroy(&lock->mutex);
    delete lock;
}

void LockThreads(ThreadLock* lock) { pthread_mutex_lock(&lock->mutex); }
void UnlockThreads(ThreadLock* lock) { pthread_mutex_unlock(&lock->mutex); }
