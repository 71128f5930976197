// Binary mode: the C runtime's text mode would turn CR LF into LF and end the file at a Ctrl-Z
// before the driver's own line reader sees the bytes, so one file would read differently here.
#include "platform/regular_file.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace {
bool IsDiskFile(int descriptor);
}

std::FILE* OpenRegularFile(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
    if (!IsDiskFile(_fileno(file))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

int OpenRegularFileDescriptor(const char* name) {
    const int descriptor = _open(name, _O_RDONLY | _O_BINARY);
    if (descriptor < 0) return -1;
    if (!IsDiskFile(descriptor)) {
        _close(descriptor);
        return -1;
    }
    return descriptor;
}

int ReadRegularFile(int descriptor, void* buffer, int size) {
    return _read(descriptor, buffer, static_cast<unsigned>(size));
}

void CloseRegularFile(int descriptor) {
    if (descriptor >= 0) _close(descriptor);
}

namespace {
bool IsDiskFile(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    return handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_DISK;
}
}
