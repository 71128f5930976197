/*
 * Opens, reads and replaces files by path, and puts the reason into `refusal` where a check or a
 * system call turns one down. On POSIX a file to append to or read is first opened without
 * waiting, then TakeRegular examines the open descriptor and sets it back to blocking. Both public
 * readers go through ReadFile and differ only in whether the file must belong to this user.
 * ReplaceWhole writes a new file beside the target and moves it over the target once it is
 * complete. On Windows the checks of kind, owner and mode do not take place.
 */
#include "sim/file_checks.h"
#include <cerrno>
#include <cstring>
#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace cifsim {

namespace {
#ifndef _WIN32
std::string KindOf(mode_t mode);
bool TakeRegular(int fd, std::string& refusal, bool mustBeOwn);
#endif
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal, bool own);
}   // namespace

#ifdef _WIN32
// Windows has no FIFO or device under a file's name that an open would wait on.
std::FILE* OpenForAppending(const std::string& path, std::string& refusal) {
    std::FILE* file = std::fopen(path.c_str(), "a");
    if (file == nullptr) refusal = std::strerror(errno);
    return file;
}

bool FolderIsSafe(const std::string&, std::string&) { return true; }

bool ReplaceWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& refusal) {
    static unsigned serial = 0;
    // The process id separates processes and the serial separates calls: process 1234 replacing
    // "v" for the first time writes "v.1234-1.new".
    std::string temporary =
        path + "." + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++serial) + ".new";
    // The "x" makes the open fail if the name already exists, so a leftover file is not
    // overwritten.
    std::FILE* f = std::fopen(temporary.c_str(), "wbx");
    if (f == nullptr) {
        refusal = std::strerror(errno);
        return false;
    }
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands
    // before `ok` so that the file is closed after a failed write too.
    ok = std::fclose(f) == 0 && ok;
    if (ok) ok = MoveFileExA(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
    if (!ok) {
        refusal = "cannot be written";
        std::remove(temporary.c_str());
    }
    return ok;
}
#else
std::FILE* OpenForAppending(const std::string& path, std::string& refusal) {
    // With O_NONBLOCK, opening a FIFO that has no reader fails at once instead of waiting. The
    // mode 0600 applies only to a file created here.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0) {
        // ENXIO: a FIFO that no one reads; EISDIR: a directory.
        refusal = errno == ENXIO ? "a FIFO" : errno == EISDIR ? "a directory" : std::strerror(errno);
        return nullptr;
    }
    // On refusal TakeRegular has already closed fd.
    if (!TakeRegular(fd, refusal, false)) return nullptr;
    std::FILE* file = fdopen(fd, "a");
    if (file == nullptr) {
        refusal = std::strerror(errno);
        // On success the stream owns fd; after a failed fdopen it is still ours to close.
        close(fd);
    }
    return file;
}

bool FolderIsSafe(const std::string& folder, std::string& refusal) {
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0) {
        refusal = std::strerror(errno);
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        refusal = KindOf(info.st_mode) + ", not a folder";
        return false;
    }
    if (info.st_uid != geteuid() && info.st_uid != 0) {
        refusal = "a folder of another user (uid " + std::to_string(info.st_uid) + ")";
        return false;
    }
    // In a sticky folder, users cannot rename or delete each other's files, so mode 1777 passes,
    // as does 0755, while 0775 is refused.
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && (info.st_mode & S_ISVTX) == 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
        refusal = std::string("a folder other users can write to without the sticky bit (mode ") + mode + ")";
        return false;
    }
    return true;
}

// mkstemp makes a new file of this user only, so that nothing planted under a fixed name
// beside the file (a FIFO, a link) can be written through, and two writers never share one.
bool ReplaceWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& refusal) {
    std::string pattern = path + ".XXXXXX";
    // mkstemp writes the chosen name over the X's, so it needs a writable buffer ending in a zero;
    // rename and unlink then use that name.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        refusal = std::strerror(errno);
        return false;
    }
    size_t written = 0;
    // A write may take fewer bytes than asked: if 4096 of 10000 go out, the next call offers the
    // remaining 5904.
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) break;
        written += static_cast<size_t>(n);
    }
    bool ok = written == bytes.size();
    ok = close(fd) == 0 && ok;
    // Being in the same folder, the new file can replace the old in one step, so a reader finds
    // either the old content or the new, whole.
    if (ok) ok = rename(name.data(), path.c_str()) == 0;
    if (!ok) {
        refusal = std::strerror(errno != 0 ? errno : EIO);
        unlink(name.data());
    }
    return ok;
}
#endif

bool ReadRegularFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal) {
    return ReadFile(path, bytes, most, refusal, false);
}

bool ReadOwnFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal) {
    return ReadFile(path, bytes, most, refusal, true);
}

namespace {
#ifdef _WIN32
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal, bool) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    uint8_t chunk[4096];
    size_t n;
    while (bytes.size() < most && (n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
    return true;
}
#else
bool ReadFile(const std::string& path, std::vector<uint8_t>& bytes, size_t most, std::string& refusal, bool own) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file leaves `refusal` untouched, which lets a caller tell it from a file that
        // was refused.
        if (errno != ENOENT) refusal = std::strerror(errno);
        return false;
    }
    if (!TakeRegular(fd, refusal, own)) return false;
    uint8_t chunk[4096];
    // The limit is tested before each chunk, so `bytes` can end beyond it: with `most` 5000, two
    // full chunks give 8192.
    while (bytes.size() < most) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    close(fd);
    return true;
}

// Keeps fd when it is a regular file (of this user, with mustBeOwn), now in blocking mode;
// else closes it and says what it is.
bool TakeRegular(int fd, std::string& refusal, bool mustBeOwn) {
    struct stat info {};
    // Asking about the descriptor, not the path, ties the answer to the file actually opened, even
    // if the path is renamed meanwhile.
    if (fstat(fd, &info) != 0) {
        refusal = std::strerror(errno);
    } else if (!S_ISREG(info.st_mode)) {
        refusal = KindOf(info.st_mode);
    } else if (mustBeOwn && info.st_uid != geteuid()) {
        refusal = "a file of another user (uid " + std::to_string(info.st_uid) + ")";
    } else {
        const int flags = fcntl(fd, F_GETFL);
        // Only O_NONBLOCK is cleared; other flags, such as O_APPEND, stay.
        if (flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return true;
        refusal = std::strerror(errno);
    }
    close(fd);
    return false;
}

std::string KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a link";
    return "not a regular file";
}
#endif
}   // namespace

}   // namespace cifsim
