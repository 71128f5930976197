/*
 * Creates a file under an unused name beside a base name, and renames a file over its target.
 * CreateNewFile tries up to 100 names from FormUniquePart and returns an open binary stream, with
 * the name in path. The file is opened without sharing, so its stream must be closed before
 * PutFileInPlace can rename it.
 */
#include "host/zemhost/platform/new_file.h"
#include <windows.h>
#include <fcntl.h>
#include <io.h>

namespace {
std::string FormUniquePart(unsigned attempt);
}

FILE* CreateNewFile(const std::string& base, const std::string& suffix, bool isPrivate, std::string& path,
                    std::string& why) {
    (void)isPrivate;   // a new file takes its folder's access rights, the user's own
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        path = base + "." + FormUniquePart(attempt) + suffix;
        // CREATE_NEW refuses any existing name, a link too.
        HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE && (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS))
            continue;
        if (handle == INVALID_HANDLE_VALUE) {
            why = "cannot create " + path + " (error " + std::to_string(GetLastError()) + ")";
            return nullptr;
        }
        int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
        FILE* file = fd < 0 ? nullptr : _fdopen(fd, "wb");
        // Once a descriptor exists it owns the handle, so just one of the two is closed. The empty
        // file is then deleted, which needs it closed first.
        if (!file) {
            why = "cannot create " + path;
            if (fd >= 0) _close(fd);
            else CloseHandle(handle);
            DeleteFileA(path.c_str());
        }
        return file;
    }
    why = "cannot create a new file beside " + base + ": every name tried is taken";
    return nullptr;
}

bool PutFileInPlace(const std::string& from, const std::string& to, std::string& why) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    why = "cannot rename " + from + " to " + to + " (error " + std::to_string(GetLastError()) + ")";
    return false;
}

namespace {
// attempt is mixed in so that two tries differ even if the counter has not advanced.
std::string FormUniquePart(unsigned attempt) {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    unsigned long mix = static_cast<unsigned long>(counter.QuadPart) * 2654435761u ^ GetCurrentProcessId() << 8 ^
                        attempt * 40503u;
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", mix & 0xffffffffu);
    return text;
}
}
