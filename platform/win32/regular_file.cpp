// Binary mode: the C runtime's text mode would turn CR LF into LF and end the file at a Ctrl-Z
// before the driver's own line reader sees the bytes, so one file would read differently here.
#include "platform/regular_file.h"

#include <windows.h>
#include <io.h>

std::FILE* OpenRegularFile(const char* name) {
    std::FILE* file = std::fopen(name, "rb");
    if (file == nullptr) return nullptr;
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}
