#include "host/zemhost/platform/new_file.h"
#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace {
std::string FormUniquePart(unsigned attempt);
}

FILE* CreateNewFile(const std::string& base, const std::string& suffix, bool isPrivate, std::string& path,
                    std::string& why) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        path = base + "." + FormUniquePart(attempt) + suffix;
        // O_EXCL with O_CREAT refuses any existing name, a dangling link too.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, isPrivate ? 0600 : 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) {
            why = "cannot create " + path + ": " + std::strerror(errno);
            return nullptr;
        }
        FILE* file = fdopen(fd, "wb");
        if (!file) {
            why = "cannot create " + path + ": " + std::strerror(errno);
            close(fd);
            unlink(path.c_str());
        }
        return file;
    }
    why = "cannot create a new file beside " + base + ": every name tried is taken";
    return nullptr;
}

bool PutFileInPlace(const std::string& from, const std::string& to, std::string& why) {
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    why = "cannot rename " + from + " to " + to + ": " + std::strerror(errno);
    return false;
}

namespace {
// Not a secret: a name that another run (or another file) is unlikely to hold, tried again
// with the next attempt when it is taken.
std::string FormUniquePart(unsigned attempt) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long mix = static_cast<unsigned long>(now.tv_nsec) * 2654435761u ^ static_cast<unsigned long>(getpid()) << 8 ^
                        attempt * 40503u ^ static_cast<unsigned long>(now.tv_sec);
    char text[16];
    std::snprintf(text, sizeof text, "%08lx", mix & 0xffffffffu);
    return text;
}
}
