// A copy of the bytes that the processes of a named mutex share beside it, taken from outside
// for a monitor without a mapping: the object is another process's and may be cut shorter at
// any moment (a stray tool, a crashed writer), which would fault a mapping's reader.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class SharedCopyState {
    Copied,
    Missing,    // no object of that name, or no live process holds it
    Foreign,    // a live process holds another user's object, which only that user may read
    Closed,     // another user's object that this user cannot open, held or not
    Short,      // the object is shorter than the bytes asked for
};

// Copies bytes from offset of the shared bytes into to. Only an object of this user that a
// live process holds is read; owner names the user of another user's object.
SharedCopyState CopyNamedMutexShared(const char* name, uint32_t offset, void* to, size_t bytes, std::string& owner);
