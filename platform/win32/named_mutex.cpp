// The instance mutex on Windows: a named kernel mutex, shared by every process that opens the
// same name.
#include "platform/named_mutex.h"

#include <windows.h>

MutexHandle CreateNamedMutex(const char* name) {
    // Not owned by the creator, default security; an existing mutex of that name is opened.
    return CreateMutexA(nullptr, FALSE, name);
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

void CloseNamedMutex(MutexHandle mutex) {
    if (mutex != nullptr) CloseHandle(mutex);
}

uint32_t LastErrorCode() {
    return GetLastError();
}
