// A lock among the threads of one process (mingw's default compiler has no std::mutex).
#pragma once

struct ThreadLock;
// Null when out of memory.
ThreadLock* CreateThreadLock();
void DestroyThreadLock(ThreadLock* lock);
void LockThreads(ThreadLock* lock);
void UnlockThreads(ThreadLock* lock);
