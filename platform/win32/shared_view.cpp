// The read-only view on Windows: the named mapping beside the mutex. The system removes it
// with its last handle, so one that opens is held by a live process.
#include "platform/shared_view.h"

#include <windows.h>

#include <cstdio>
#include "platform/named_mutex.h"

const void* OpenNamedMutexSharedView(const char* name) {
    char mappingName[288];
    const int length = std::snprintf(mappingName, sizeof mappingName, "%s_SHARED", name);
    if (length < 0 || length >= static_cast<int>(sizeof mappingName)) return nullptr;
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, mappingName);
    if (mapping == nullptr) return nullptr;
    const void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, namedMutexSharedBytes);
    // The view keeps the mapping; the handle is not needed for it.
    CloseHandle(mapping);
    return view;
}

void CloseNamedMutexSharedView(const void* view) {
    if (view != nullptr) UnmapViewOfFile(view);
}
