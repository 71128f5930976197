#include "host/zemhost/platform/open_file.h"
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <cerrno>
#include <cstring>

bool IsRegularFile(std::FILE* file) {
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 && (status.st_mode & _S_IFREG) != 0;
}

int64_t MeasureFile(std::FILE* file) {
    struct _stat64 status {};
    return _fstat64(_fileno(file), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

bool CutFileTo(std::FILE* file, int64_t bytes) { return _chsize_s(_fileno(file), bytes) == 0; }

// Windows does not let an open file be removed unless it was opened for that, which the C
// library's streams are not.
bool HasFileVanished(std::FILE*) { return false; }

bool IsDirectory(const std::string& path) {
    DWORD attributes = GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The C runtime gives EPIPE for a pipe already closed and EINVAL for one being closed
// (ERROR_NO_DATA), which is how a reader that went away shows on a console's pipe. A write to
// a pipe fails for no other reason, so a pipe whose failure lost its code is taken as one.
bool IsClosedPipe(std::FILE* file, int code) {
    if (code == EPIPE) return true;
    HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    return (code == EINVAL || code == 0) && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_PIPE;
}

std::string DescribeErrorCode(int code) { return std::strerror(code); }
