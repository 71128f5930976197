// A mutex shared by name between the processes of one machine.
#pragma once
#include <cstdint>

using MutexHandle = void*;

enum class WaitOutcome { Acquired, Abandoned, TimedOut, Failed };

// Creates the mutex, not owned, or opens it when it exists; null on failure.
MutexHandle CreateNamedMutex(const char* name);
WaitOutcome WaitNamedMutex(MutexHandle mutex, uint32_t timeoutMs);
bool ReleaseNamedMutex(MutexHandle mutex);
void CloseNamedMutex(MutexHandle mutex);
// The operating system's code of the last failure of the calls above.
uint32_t LastErrorCode();

// Bytes that every process holding the same named mutex shares beside it, zeroed when the
// mutex's object is first created. Their layout is the caller's and must not depend on the word
// size, so that processes of either size can read them. Null for a null handle.
constexpr uint32_t namedMutexSharedBytes = 65536;
void* NamedMutexShared(MutexHandle mutex);
