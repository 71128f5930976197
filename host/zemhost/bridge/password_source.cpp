/*
 * Finds the bridge's password in one of two places and settles every case as a true or false
 * result. The environment is looked at first, and with no file configured its value, or an empty
 * password, is the answer. Otherwise the file is opened, examined and read through one descriptor,
 * and a failure along the way ends in the shared close and clear at the bottom.
 */
#include "host/zemhost/bridge/password_source.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

bool ReadPassword(const BridgeOptions& options, std::string& password, std::string& why) {
    password.clear();
    const char* fromEnvironment = std::getenv(bridgePasswordVariable);
    // A variable set to nothing therefore does not clash with --password-file.
    if (fromEnvironment != nullptr && *fromEnvironment == '\0') fromEnvironment = nullptr;   // set empty: none
    if (options.passwordFile.empty()) {
        if (fromEnvironment != nullptr) password = fromEnvironment;
        return true;
    }
    if (fromEnvironment != nullptr) {
        why = std::string("a password both in --password-file and in ") + bridgePasswordVariable + ": give one";
        return false;
    }
    const std::string& path = options.passwordFile;
    // Opened first and checked through the descriptor, so that the file checked is the file read.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = "--password-file " + path + ": cannot be opened (or is a symbolic link)";
        return false;
    }
    struct stat st {};
    bool usable = fstat(fd, &st) == 0;
    // Tested after a non-blocking open: a FIFO with no writer would otherwise hang the open
    // itself.
    if (usable && !S_ISREG(st.st_mode)) {
        why = "--password-file " + path + ": not a regular file";
        usable = false;
    } else if (usable && st.st_uid != geteuid()) {
        why = "--password-file " + path + ": belongs to another user";
        usable = false;
    } else if (usable && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // Any group or other bit refuses the file: 0640 leaves 040 under the mask, 0600 leaves 0.
        why = "--password-file " + path + ": group or others may read it (chmod 600 " + path + ")";
        usable = false;
    }
    if (usable) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(fd, buffer, sizeof buffer)) > 0) password.append(buffer, static_cast<size_t>(n));
        if (n < 0) {
            why = "--password-file " + path + ": cannot be read";
            usable = false;
        }
    }
    close(fd);
    if (!usable) {
        // Drops what was appended before a failed read.
        password.clear();
        return false;
    }
    // The file's one line; its line end is not part of the password.
    size_t end = password.find_first_of("\r\n");
    // "abc\r\ndef" gives "abc"; a file starting with a line end gives an empty password.
    if (end != std::string::npos) password.erase(end);
    return true;
}
