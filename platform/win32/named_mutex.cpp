// The instance mutex on Windows: a named kernel mutex, shared by every process that opens the
// same name.
#include "platform/named_mutex.h"

#include <windows.h>

namespace {
bool Remember(HANDLE mutex);
bool Forget(HANDLE mutex);
}

MutexHandle CreateNamedMutex(const char* name) {
    // Not owned by the creator, default security; an existing mutex of that name is opened.
    HANDLE mutex = CreateMutexA(nullptr, FALSE, name);
    if (mutex == nullptr) return nullptr;
    if (!Remember(mutex)) {
        CloseHandle(mutex);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    return mutex;
}

WaitOutcome WaitNamedMutex(MutexHandle mutex, uint32_t timeoutMs) {
    if (mutex == nullptr) {
        // A start whose mutex creation failed leaves no handle; say why rather than leave an
        // older error code behind for the caller's message.
        SetLastError(ERROR_INVALID_HANDLE);
        return WaitOutcome::Failed;
    }
    switch (WaitForSingleObject(mutex, timeoutMs)) {
    case WAIT_OBJECT_0: return WaitOutcome::Acquired;
    case WAIT_ABANDONED: return WaitOutcome::Abandoned;
    case WAIT_TIMEOUT: return WaitOutcome::TimedOut;
    default: return WaitOutcome::Failed;
    }
}

bool ReleaseNamedMutex(MutexHandle mutex) {
    return ReleaseMutex(mutex) != 0;
}

// Only a handle this library gave out is closed: a host's area that was never started may hold
// any bytes, and closing them as a handle could close one of the host's own.
void CloseNamedMutex(MutexHandle mutex) {
    if (mutex == nullptr) return;
    if (!Forget(mutex)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    CloseHandle(mutex);
}

uint32_t LastErrorCode() {
    return GetLastError();
}

namespace {
// More than every instance number a process can start (0 to 99).
constexpr int maxHandles = 128;
HANDLE handles[maxHandles];
SRWLOCK handlesLock = SRWLOCK_INIT;

bool Remember(HANDLE mutex) {
    AcquireSRWLockExclusive(&handlesLock);
    bool stored = false;
    for (HANDLE& slot : handles) {
        if (slot == nullptr) {
            slot = mutex;
            stored = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&handlesLock);
    return stored;
}

bool Forget(HANDLE mutex) {
    AcquireSRWLockExclusive(&handlesLock);
    bool found = false;
    for (HANDLE& slot : handles) {
        if (slot == mutex) {
            slot = nullptr;
            found = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&handlesLock);
    return found;
}
}
