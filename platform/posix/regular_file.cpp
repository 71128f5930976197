// Opened without blocking, so that a FIFO under the file's name (which would wait for a writer
// for ever) is seen for what it is and refused.
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE* OpenRegularFile(const char* name) {
    const int fd = OpenRegularFileDescriptor(name);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "rb");
    if (file == nullptr) close(fd);
    return file;
}

// The non-blocking flag stays: a regular file's reads never wait on it, and clearing it would
// cost two more calls for nothing.
int OpenRegularFileDescriptor(const char* name) {
    const int fd = open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat status {};
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        errno = ENOENT;
        return -1;
    }
    return fd;
}

int ReadRegularFile(int descriptor, void* buffer, int size) {
    ssize_t got;
    while ((got = read(descriptor, buffer, static_cast<size_t>(size))) < 0 && errno == EINTR) {
    }
    return static_cast<int>(got);
}

void CloseRegularFile(int descriptor) {
    if (descriptor >= 0) close(descriptor);
}
