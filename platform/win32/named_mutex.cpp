// The instance mutex on Windows: a named kernel mutex, shared by every process that opens the
// same name, with a named mapping of the same family of names for the bytes its users share.
#include "platform/named_mutex.h"

#include <windows.h>

#include <cstdio>

namespace {
struct Slot {
    HANDLE mutex;
    HANDLE mapping;
    void* shared;
};

bool OpenShared(const char* name, Slot& slot);
bool Remember(const Slot& slot);
bool Forget(HANDLE mutex, Slot& slot);
void CloseSlot(const Slot& slot);
}

MutexHandle CreateNamedMutex(const char* name) {
    // Not owned by the creator, default security; an existing mutex of that name is opened.
    Slot slot{CreateMutexA(nullptr, FALSE, name), nullptr, nullptr};
    if (slot.mutex == nullptr) return nullptr;
    if (!OpenShared(name, slot)) {
        const DWORD code = GetLastError();
        CloseSlot(slot);
        SetLastError(code);
        return nullptr;
    }
    if (!Remember(slot)) {
        CloseSlot(slot);
        SetLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    return slot.mutex;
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
    Slot slot{};
    if (!Forget(static_cast<HANDLE>(mutex), slot)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return;
    }
    CloseSlot(slot);
}

uint32_t LastErrorCode() {
    return GetLastError();
}

namespace {
// More than every instance number a process can start (0 to 99).
constexpr int maxHandles = 128;
Slot slots[maxHandles];
SRWLOCK slotsLock = SRWLOCK_INIT;
}

// Only a handle this library gave out has shared bytes; any other gives none.
void* NamedMutexShared(MutexHandle mutex) {
    if (mutex == nullptr) return nullptr;
    void* shared = nullptr;
    AcquireSRWLockShared(&slotsLock);
    for (const Slot& slot : slots) {
        if (slot.mutex == mutex) {
            shared = slot.shared;
            break;
        }
    }
    ReleaseSRWLockShared(&slotsLock);
    return shared;
}

namespace {
// A paging-file mapping, zeroed by the system when its first user creates it, gone with the
// last handle, as the mutex is.
bool OpenShared(const char* name, Slot& slot) {
    char mappingName[MAX_PATH];
    const int length = std::snprintf(mappingName, sizeof mappingName, "%s_SHARED", name);
    if (length < 0 || length >= static_cast<int>(sizeof mappingName)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    slot.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                      namedMutexSharedBytes, mappingName);
    if (slot.mapping == nullptr) return false;
    slot.shared = MapViewOfFile(slot.mapping, FILE_MAP_ALL_ACCESS, 0, 0, namedMutexSharedBytes);
    return slot.shared != nullptr;
}

bool Remember(const Slot& slot) {
    AcquireSRWLockExclusive(&slotsLock);
    bool stored = false;
    for (Slot& entry : slots) {
        if (entry.mutex == nullptr) {
            entry = slot;
            stored = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&slotsLock);
    return stored;
}

bool Forget(HANDLE mutex, Slot& slot) {
    AcquireSRWLockExclusive(&slotsLock);
    bool found = false;
    for (Slot& entry : slots) {
        if (entry.mutex == mutex) {
            slot = entry;
            entry = Slot{};
            found = true;
            break;
        }
    }
    ReleaseSRWLockExclusive(&slotsLock);
    return found;
}

void CloseSlot(const Slot& slot) {
    if (slot.shared != nullptr) UnmapViewOfFile(slot.shared);
    if (slot.mapping != nullptr) CloseHandle(slot.mapping);
    if (slot.mutex != nullptr) CloseHandle(slot.mutex);
}
}
