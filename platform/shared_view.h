// A read-only look at the bytes that the processes holding a named mutex share beside it, for
// a process that only watches: it takes no part in the mutex or the object's lifetime and
// does not check the mutex's layout, so a watcher of either word size reads either kind.
#pragma once

// The shared bytes (namedMutexSharedBytes of them), or null when no object of that name
// exists or no live process holds it.
const void* OpenNamedMutexSharedView(const char* name);
void CloseNamedMutexSharedView(const void* view);
