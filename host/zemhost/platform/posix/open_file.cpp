#include "host/zemhost/platform/open_file.h"
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

bool IsRegularFile(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
}

int64_t MeasureFile(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 ? static_cast<int64_t>(status.st_size) : -1;
}

bool CutFileTo(std::FILE* file, int64_t bytes) { return ftruncate(fileno(file), static_cast<off_t>(bytes)) == 0; }

bool HasFileVanished(std::FILE* file) {
    struct stat status {};
    return fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

bool IsClosedPipe(std::FILE* file, int code) {
    if (code == EPIPE) return true;
    struct stat status {};
    if (code != 0 || fstat(fileno(file), &status) != 0 || !(S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode)))
        return false;
    // The writing end of a pipe without a reader polls as an error.
    pollfd end{fileno(file), POLLOUT, 0};
    return poll(&end, 1, 0) == 1 && (end.revents & (POLLERR | POLLHUP)) != 0;
}

std::string DescribeErrorCode(int code) { return std::strerror(code); }
