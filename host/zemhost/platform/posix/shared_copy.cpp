#include "host/zemhost/platform/shared_copy.h"
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include "platform/named_mutex.h"

namespace {
// The named mutex's object: its own 4096 bytes, then the shared bytes (platform/posix's layout).
constexpr off_t sharedOffset = 4096;
constexpr int pathBytes = 256;

std::string NameUser(uid_t uid);
}

SharedCopyState CopyNamedMutexShared(const char* name, uint32_t offset, void* to, size_t bytes, std::string& owner) {
    char path[pathBytes];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= pathBytes || offset + bytes > namedMutexSharedBytes) return SharedCopyState::Missing;
    const int fd = shm_open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0);
    struct stat status {};
    if (fd < 0) {
        // The object exists but is closed to this user: say whose it is.
        char file[pathBytes + 16];
        std::snprintf(file, sizeof file, "/dev/shm%s", path);
        if (errno == EACCES && lstat(file, &status) == 0) {
            owner = NameUser(status.st_uid);
            return SharedCopyState::Closed;
        }
        return SharedCopyState::Missing;
    }
    SharedCopyState state = SharedCopyState::Missing;
    // The holder's test takes the lock exclusively for a moment, as the driver's own view does.
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        state = SharedCopyState::Missing;
    } else if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        flock(fd, LOCK_UN);
        state = SharedCopyState::Missing;
    } else if (status.st_uid != geteuid()) {
        owner = NameUser(status.st_uid);
        state = SharedCopyState::Foreign;
    } else {
        // A read past the end of a shrunk object comes back short; it cannot fault.
        const off_t at = sharedOffset + offset;
        const ssize_t got = pread(fd, to, bytes, at);
        state = got == static_cast<ssize_t>(bytes) ? SharedCopyState::Copied : SharedCopyState::Short;
    }
    close(fd);
    return state;
}

namespace {
std::string NameUser(uid_t uid) {
    char buffer[4096];
    passwd entry {};
    passwd* found = nullptr;
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        return found->pw_name;
    return "with uid " + std::to_string(uid);
}
}
