// The instance mutex on Windows: a named kernel mutex, shared by every process that opens the
// same name, with a named mapping of the same family of names for the bytes its users share.
#include "platform/named_mutex.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {
struct Slot {
    HANDLE mutex;
    HANDLE mapping;
    void* view;  // the mapping's first page (the label), then the shared bytes
};

// The shared bytes start on the second page of the mapping, as they do on POSIX.
constexpr DWORD sharedOffset = 4096;
constexpr DWORD mappingBytes = sharedOffset + namedMutexSharedBytes;

bool OpenShared(const char* name, bool createdMutex, Slot& slot);
bool MappingName(const char* name, char* mappingName, size_t size);
volatile LONG* LabelOf(const void* view);
bool Remember(const Slot& slot);
bool Forget(HANDLE mutex, Slot& slot);
void CloseSlot(const Slot& slot);
}

// Default security; an existing mutex of that name is opened. A new one is owned just while its
// shared bytes are set up and given back before it is handed out, so it is not owned by its
// creator when the call returns.
MutexHandle CreateNamedMutex(const char* name, NamedMutexRefusal* refusal) {
    if (refusal != nullptr) refusal->text[0] = '\0';
    Slot slot{CreateMutexA(nullptr, TRUE, name), nullptr, nullptr};
    if (slot.mutex == nullptr) return nullptr;
    const bool created = GetLastError() != ERROR_ALREADY_EXISTS;
    const bool shared = OpenShared(name, created, slot);
    const DWORD code = GetLastError();
    if (created) ReleaseMutex(slot.mutex);
    SetLastError(code);
    if (!shared) {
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
            shared = static_cast<unsigned char*>(slot.view) + sharedOffset;
            break;
        }
    }
    ReleaseSRWLockShared(&slotsLock);
    return shared;
}

void SetNamedMutexLabel(MutexHandle mutex, uint32_t label) {
    void* shared = NamedMutexShared(mutex);
    if (shared != nullptr)
        InterlockedExchange(LabelOf(static_cast<unsigned char*>(shared) - sharedOffset), static_cast<LONG>(label));
}

// The mutex, not the mapping, tells whether a live process holds the name: a monitor's view
// keeps the mapping itself in being.
const void* OpenNamedMutexSharedView(const char* name) {
    HANDLE mutex = OpenMutexA(SYNCHRONIZE, FALSE, name);
    if (mutex == nullptr) return nullptr;
    CloseHandle(mutex);
    char mappingName[MAX_PATH];
    if (!MappingName(name, mappingName, sizeof mappingName)) return nullptr;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName);
    if (mapping == nullptr) return nullptr;
    void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, mappingBytes);
    CloseHandle(mapping);  // the view keeps the mapping
    if (view == nullptr) return nullptr;
    return static_cast<const unsigned char*>(view) + sharedOffset;
}

uint32_t NamedMutexViewLabel(const void* view) {
    if (view == nullptr) return 0;
    return static_cast<uint32_t>(*LabelOf(static_cast<const unsigned char*>(view) - sharedOffset));
}

void CloseNamedMutexSharedView(const void* view) {
    if (view != nullptr) UnmapViewOfFile(static_cast<const unsigned char*>(view) - sharedOffset);
}

uint32_t NamedMutexLabelOfHeld(const char* name) {
    const void* view = OpenNamedMutexSharedView(name);
    const uint32_t label = NamedMutexViewLabel(view);
    CloseNamedMutexSharedView(view);
    return label;
}

namespace {
// A paging-file mapping, zeroed by the system when its first user creates it, gone with the
// last handle, as the mutex is. A monitor's view can keep it beyond the mutex's last user: the
// creator of a new mutex, which owns it meanwhile, then clears what the earlier users left.
bool OpenShared(const char* name, bool createdMutex, Slot& slot) {
    char mappingName[MAX_PATH];
    if (!MappingName(name, mappingName, sizeof mappingName)) return false;
    slot.mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, mappingBytes, mappingName);
    if (slot.mapping == nullptr) return false;
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    slot.view = MapViewOfFile(slot.mapping, FILE_MAP_ALL_ACCESS, 0, 0, mappingBytes);
    if (slot.view == nullptr) return false;
    if (createdMutex && existed) std::memset(slot.view, 0, mappingBytes);
    return true;
}

bool MappingName(const char* name, char* mappingName, size_t size) {
    const int length = std::snprintf(mappingName, size, "%s_SHARED", name);
    if (length < 0 || length >= static_cast<int>(size)) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    return true;
}

volatile LONG* LabelOf(const void* view) {
    return static_cast<volatile LONG*>(const_cast<void*>(view));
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
    if (slot.view != nullptr) UnmapViewOfFile(slot.view);
    if (slot.mapping != nullptr) CloseHandle(slot.mapping);
    if (slot.mutex != nullptr) CloseHandle(slot.mutex);
}
}
