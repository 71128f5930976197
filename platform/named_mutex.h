// A mutex shared by name between the processes of one machine.
#pragma once
#include <cstdint>

// C linkage: plain symbol names, so that a test can put a wrapper between the driver and one
// of these functions at link time (--wrap=NAME).
extern "C" {

using MutexHandle = void*;

enum class WaitOutcome { Acquired, Abandoned, TimedOut, Failed };

// Why a creation was refused, in words for the log, where the error code alone would not say
// what to do about it (whose object is in the way, which word size its users have, and how it
// can be removed). Empty when there is nothing to add.
struct NamedMutexRefusal {
    char text[1024];
};

// Creates the mutex, not owned, or opens it when it exists; null on failure. The mutex lives
// while some process has it open: the last close, or the end of the last process holding it,
// lets it go, and a creation after that starts a fresh one.
MutexHandle CreateNamedMutex(const char* name, NamedMutexRefusal* refusal = nullptr);
WaitOutcome WaitNamedMutex(MutexHandle mutex, uint32_t timeoutMs);
bool ReleaseNamedMutex(MutexHandle mutex);
void CloseNamedMutex(MutexHandle mutex);
// The operating system's code of the last failure of the calls above.
uint32_t LastErrorCode();

// Bytes that every process holding the same named mutex shares beside it, zeroed when the
// mutex's object is first created. Their layout is the caller's and must not depend on the word
// size, so that processes of either size can read them. Null for a null handle.
constexpr uint32_t namedMutexSharedBytes = 65536;
#if defined(_WIN32)
void* NamedMutexShared(MutexHandle mutex);
#else
// On POSIX systems the handle is the process's mapping of the mutex's object, whose shared
// bytes begin at a fixed offset: inline, so that an exchange that looks them up pays no call.
constexpr uint32_t namedMutexSharedOffset = 4096;
inline void* NamedMutexShared(MutexHandle mutex) {
    if (mutex == nullptr) return nullptr;
    return static_cast<unsigned char*>(mutex) + namedMutexSharedOffset;
}
#endif

// A number the users of a named mutex show to whoever looks at the name from outside (the
// instance's card number, say); 0 until a user sets it, and zeroed with the shared bytes.
void SetNamedMutexLabel(MutexHandle mutex, uint32_t label);

// A look at the shared bytes of a named mutex from outside, read-only, for a monitor. It takes
// no part in the mutex's lifetime (the mutex still goes with its last user) and reads an object
// of either word size. Null when no mutex of that name exists or no live process holds it.
const void* OpenNamedMutexSharedView(const char* name);
uint32_t NamedMutexViewLabel(const void* view);
void CloseNamedMutexSharedView(const void* view);

// The label alone, as a view shows it, without mapping the object: 0 when no mutex of that
// name exists or no live process holds it.
uint32_t NamedMutexLabelOfHeld(const char* name);
}
