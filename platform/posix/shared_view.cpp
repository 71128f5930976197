// The read-only view on POSIX: the shared-memory object of the mutex, mapped from its second
// page on. An object stays in /dev/shm after its users are gone, so a live user is one whose
// memory map names the object's inode.
#include "platform/shared_view.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "platform/named_mutex.h"

namespace {
// Where the mutex's object keeps the shared bytes, and its whole size.
constexpr off_t sharedOffset = 4096;
constexpr off_t objectBytes = sharedOffset + namedMutexSharedBytes;

bool HeldByLiveProcess(const struct stat& object);
bool MapsName(const char* mapsPath, const struct stat& object);
}

const void* OpenNamedMutexSharedView(const char* name) {
    char path[256];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return nullptr;
    const int fd = shm_open(path, O_RDONLY, 0);
    if (fd < 0) return nullptr;
    struct stat status {};
    // Only the user's own objects, as the driver makes them: owner-only and whole.
    const bool usable = fstat(fd, &status) == 0 && status.st_uid == geteuid() &&
                        (status.st_mode & (S_IRWXG | S_IRWXO)) == 0 && status.st_size == objectBytes &&
                        HeldByLiveProcess(status);
    void* mapped = MAP_FAILED;
    if (usable) mapped = mmap(nullptr, namedMutexSharedBytes, PROT_READ, MAP_SHARED, fd, sharedOffset);
    close(fd);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

void CloseNamedMutexSharedView(const void* view) {
    if (view != nullptr) munmap(const_cast<void*>(view), namedMutexSharedBytes);
}

namespace {
bool HeldByLiveProcess(const struct stat& object) {
    DIR* processes = opendir("/proc");
    if (processes == nullptr) return false;
    bool held = false;
    while (!held) {
        const dirent* entry = readdir(processes);
        if (entry == nullptr) break;
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != 0) continue;
        char mapsPath[64];
        std::snprintf(mapsPath, sizeof mapsPath, "/proc/%ld/maps", pid);
        held = MapsName(mapsPath, object);
    }
    closedir(processes);
    return held;
}

// A line of a memory map: "start-end perms offset major:minor inode path".
bool MapsName(const char* mapsPath, const struct stat& object) {
    FILE* maps = std::fopen(mapsPath, "r");
    if (maps == nullptr) return false;   // gone, or another user's
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        unsigned major = 0, minor = 0;
        unsigned long long inode = 0;
        if (std::sscanf(line, "%*s %*s %*s %x:%x %llu", &major, &minor, &inode) != 3) continue;
        found = inode == object.st_ino && major == major(object.st_dev) && minor == minor(object.st_dev);
    }
    std::fclose(maps);
    return found;
}
}
