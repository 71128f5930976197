#include "host/zemhost/platform/shared_copy.h"
#include <cstring>
#include "platform/named_mutex.h"

// A Windows section keeps its size while any view of it exists, so the driver's read-only view
// cannot fault; the copy is taken from it.
SharedCopyState CopyNamedMutexShared(const char* name, uint32_t offset, void* to, size_t bytes, std::string&) {
    if (offset + bytes > namedMutexSharedBytes) return SharedCopyState::Short;
    const void* view = OpenNamedMutexSharedView(name);
    if (view == nullptr) return SharedCopyState::Missing;
    std::memcpy(to, static_cast<const unsigned char*>(view) + offset, bytes);
    CloseNamedMutexSharedView(view);
    return SharedCopyState::Copied;
}
