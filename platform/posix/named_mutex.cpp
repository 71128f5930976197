// The instance mutex on POSIX systems: a robust, process-shared pthread mutex in a shared-memory
// object named "/" + the mutex's name, so that every process opening the same name shares it.
// The handle is the process's mapping of the object; nothing is allocated.
//
// Lifetime, as a named mutex has it on Windows: every process that has the object open holds a
// shared flock on it for as long as it does. Whoever gets the lock exclusively knows that no
// live process uses the object: a creator then (re)builds it, the last closer removes it. So an
// object left by killed processes, by a creator that died half-way or by a run of the other word
// size is rebuilt by the next creation instead of standing in the way for good.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {
// The object starts with fixed-width words that say how the rest is laid out: a pthread mutex
// differs between i686 and x86-64, and a process of the other layout must not take the
// object's bytes for its own kind of mutex.
constexpr uint32_t objectMagic = 0x5852554D;  // "MURX" in memory
// Version 3: the mutex hands itself to its longest waiter (priority inheritance); a process
// of version 2 would take it without the kernel's hand-over and must not share it.
constexpr uint8_t objectVersion = 3;
constexpr uint32_t publishedMark = 0x44414552;  // "READ" in memory

struct SharedObject {
    uint32_t magic;
    uint8_t version;
    uint8_t pointerBytes;
    uint16_t mutexBytes;
    std::atomic<uint32_t> published;  // written last by the builder, once the mutex is ready
    pthread_mutex_t mutex;
};

// The label and the shared bytes sit at the same offsets for every word size; the object's
// size covers both.
constexpr size_t labelOffset = 3072;
constexpr size_t sharedOffset = 4096;
constexpr size_t objectBytes = sharedOffset + namedMutexSharedBytes;
static_assert(sizeof(SharedObject) <= labelOffset);
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the publish word must be address-free");

// Openers go round again when the object changed under them (removed by its last user,
// rebuilt, briefly locked by a monitor); an object of another layout is refused only when it is
// still held by others after all the rounds.
constexpr int attachRounds = 200;
constexpr long retryPauseMs = 1;
constexpr size_t pathBytes = 256;

// The mappings this process made, with the descriptor that holds the shared lock, so that
// closing a handle the platform never gave out (a stale or uninitialised one) fails instead of
// unmapping some other part of the process.
struct Slot {
    SharedObject* object;
    int fd;
    dev_t device;
    ino_t inode;
    char path[pathBytes];
};
constexpr int mappingSlots = 256;
Slot slots[mappingSlots];
pthread_mutex_t slotsLock = PTHREAD_MUTEX_INITIALIZER;

enum class Step { Done, Again, Refused };

std::nullptr_t Fail(int code);
bool Attach(const char* path, Slot& slot, NamedMutexRefusal* refusal);
Step TakeObject(int fd, const char* path, bool lastRound, Slot& slot, NamedMutexRefusal* refusal);
Step TakeForeignObject(int fd, const char* path, const struct stat& status, NamedMutexRefusal* refusal);
bool Rebuild(int fd, const struct stat& status, Slot& slot);
bool MapObject(int fd, Slot& slot);
bool NamesSameObject(const char* path, const struct stat& held);
void RemoveIfUnused(const Slot& slot);
bool LayoutMatches(const SharedObject* object);
bool InitialiseMutex(pthread_mutex_t* mutex);
void DescribeForeign(const char* path, const struct stat* status, NamedMutexRefusal* refusal);
void DescribeOtherLayout(const char* path, int fd, NamedMutexRefusal* refusal);
void ShownPath(const char* path, char* shown, size_t size);
void DescribeNotAnObject(const char* shown, const struct stat& status, NamedMutexRefusal* refusal);
void Remover(uid_t uid, const char* owner, char* text, size_t size);
bool NotARegularFile(const char* path);
void UserName(uid_t uid, char* name, size_t size);
std::atomic<uint32_t>* LabelOf(const void* objectStart);
int LockBefore(pthread_mutex_t* mutex, uint32_t timeoutMs);
timespec DeadlineAfter(clockid_t clock, uint32_t timeoutMs);
void SleepPoll();
bool Remember(const Slot& slot);
bool Forget(SharedObject* object, Slot& slot);
bool HeldLabel(const char* path, uint32_t* label);
}

MutexHandle CreateNamedMutex(const char* name, NamedMutexRefusal* refusal) {
    if (refusal != nullptr) refusal->text[0] = '\0';
    char path[pathBytes];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return Fail(ENAMETOOLONG);
    Slot slot{};
    if (!Attach(path, slot, refusal)) return nullptr;
    if (!Remember(slot)) {
        munmap(slot.object, objectBytes);
        close(slot.fd);
        RemoveIfUnused(slot);
        return Fail(EMFILE);
    }
    return slot.object;
}

// The uncontended path is a trylock, which makes no system call (nor does the release of a
// mutex nobody waits for). A held one is waited for in the kernel's queue of the mutex, which
// on release hands it to the first waiter: a process that calls again at once queues behind
// the others instead of taking it back before any of them has woken.
WaitOutcome WaitNamedMutex(MutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        errno = EINVAL;
        return WaitOutcome::Failed;
    }
    pthread_mutex_t* mutex = &static_cast<SharedObject*>(handle)->mutex;
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY) rc = LockBefore(mutex, timeoutMs);
    switch (rc) {
    case 0:
        return WaitOutcome::Acquired;
    case ETIMEDOUT:
        return WaitOutcome::TimedOut;
    case EOWNERDEAD:
        // The owner ended holding it; whatever it guarded is the caller's to set right now.
        rc = pthread_mutex_consistent(mutex);
        if (rc == 0) return WaitOutcome::Abandoned;
        pthread_mutex_unlock(mutex);
        break;
    default:
        break;
    }
    errno = rc;
    return WaitOutcome::Failed;
}

bool ReleaseNamedMutex(MutexHandle handle) {
    if (handle == nullptr) {
        errno = EINVAL;
        return false;
    }
    const int rc = pthread_mutex_unlock(&static_cast<SharedObject*>(handle)->mutex);
    if (rc == 0) return true;
    errno = rc;
    return false;
}

// Closing the descriptor drops this handle's shared lock (unless a forked child still shares
// the descriptor, and with it the lock); the object goes when nobody holds it any more.
void CloseNamedMutex(MutexHandle handle) {
    if (handle == nullptr) return;
    Slot slot{};
    if (!Forget(static_cast<SharedObject*>(handle), slot)) {
        errno = EINVAL;
        return;
    }
    munmap(slot.object, objectBytes);
    close(slot.fd);
    RemoveIfUnused(slot);
}

uint32_t LastErrorCode() {
    return static_cast<uint32_t>(errno);
}

void* NamedMutexShared(MutexHandle handle) {
    if (handle == nullptr) return nullptr;
    return static_cast<unsigned char*>(handle) + sharedOffset;
}

void SetNamedMutexLabel(MutexHandle handle, uint32_t label) {
    if (handle != nullptr) LabelOf(handle)->store(label, std::memory_order_release);
}

// Only an object of this user is looked at, and only while somebody holds it. The test for a
// holder takes the lock exclusively for a moment; openers and closers that meet it just then
// go round again or leave the object to the next creation.
const void* OpenNamedMutexSharedView(const char* name) {
    char path[pathBytes];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return Fail(ENAMETOOLONG);
    const int fd = shm_open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* mapped = MAP_FAILED;
    if (fstat(fd, &status) == 0 && status.st_uid == geteuid() && status.st_size >= static_cast<off_t>(objectBytes) &&
        flock(fd, LOCK_EX | LOCK_NB) != 0)
        mapped = mmap(nullptr, objectBytes, PROT_READ, MAP_SHARED, fd, 0);
    close(fd);
    if (mapped == MAP_FAILED) return nullptr;
    return static_cast<const unsigned char*>(mapped) + sharedOffset;
}

uint32_t NamedMutexViewLabel(const void* view) {
    if (view == nullptr) return 0;
    return LabelOf(static_cast<const unsigned char*>(view) - sharedOffset)->load(std::memory_order_acquire);
}

void CloseNamedMutexSharedView(const void* view) {
    if (view == nullptr) return;
    munmap(const_cast<unsigned char*>(static_cast<const unsigned char*>(view) - sharedOffset), objectBytes);
}

// Four bytes read from the descriptor: a mapping of the whole object, its page fault and its
// unmapping would cost more than the look itself. Nothing in the object is followed, so an
// object of either word size, or another user's where this user may read it, only shows its
// number. A label being stored meanwhile changes only its low byte (a card number).
uint32_t NamedMutexLabelOfHeld(const char* name) {
    char path[pathBytes];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return 0;
    uint32_t label = 0;
    if (HeldLabel(path, &label)) return label;
    const int fd = shm_open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return 0;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK &&
        pread(fd, &label, sizeof label, labelOffset) != static_cast<ssize_t>(sizeof label))
        label = 0;
    close(fd);
    return label;
}

namespace {
std::nullptr_t Fail(int code) {
    errno = code;
    return nullptr;
}

bool Attach(const char* path, Slot& slot, NamedMutexRefusal* refusal) {
    for (int round = 0; round < attachRounds; ++round) {
        const int fd = shm_open(path, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
        if (fd < 0) {
            const int code = errno;
            // A directory or a link under the name fails the open with its own error.
            if (code == EACCES || NotARegularFile(path)) DescribeForeign(path, nullptr, refusal);
            errno = code;
            return false;
        }
        const Step step = TakeObject(fd, path, round + 1 == attachRounds, slot, refusal);
        if (step == Step::Done) return true;
        const int code = errno;
        close(fd);
        if (step == Step::Refused) {
            errno = code;
            return false;
        }
        if (round > 0) SleepPoll();
    }
    errno = EAGAIN;
    return false;
}

// With fd open on the name: rebuild the object if nobody else holds it, then hold it shared
// and check that it is still the object of the name, of this layout.
Step TakeObject(int fd, const char* path, bool lastRound, Slot& slot, NamedMutexRefusal* refusal) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return Step::Refused;
    // The object holds the pointers of a robust mutex, which the C library follows: one that
    // another user owns or may write could make this process write where that user wants.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return TakeForeignObject(fd, path, status, refusal);
    slot.object = nullptr;
    // Whether the name still leads to this object is asked once, under the shared lock below:
    // an object removed from its name before the exclusive lock is taken stays removed, so
    // that answer covers both locks. Rebuilding such an object first wastes only the rebuild.
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        if (!Rebuild(fd, status, slot)) return Step::Refused;
    } else if (errno != EWOULDBLOCK) {
        return Step::Refused;
    }
    // Blocks only while another process builds or removes the object under its exclusive lock.
    // Turning the exclusive lock into a shared one need not be atomic: a rebuild by another
    // process in between does no harm, as nobody uses the object before it holds the lock.
    int rc;
    while ((rc = flock(fd, LOCK_SH)) != 0 && errno == EINTR) {
    }
    bool current = rc == 0 && NamesSameObject(path, status);
    // A rebuild in that gap may have been made by a process of the other word size.
    if (current && slot.object != nullptr &&
        (slot.object->published.load(std::memory_order_acquire) != publishedMark || !LayoutMatches(slot.object)))
        current = false;
    if (current && slot.object == nullptr && !MapObject(fd, slot)) {
        if (errno != EPROTO) return Step::Refused;
        if (!lastRound) return Step::Again;
        DescribeOtherLayout(path, fd, refusal);
        errno = EPROTO;
        return Step::Refused;
    }
    if (!current) {
        if (slot.object != nullptr) munmap(slot.object, objectBytes);
        slot.object = nullptr;
        return rc == 0 ? Step::Again : Step::Refused;
    }
    slot.fd = fd;
    slot.device = status.st_dev;
    slot.inode = status.st_ino;
    std::snprintf(slot.path, sizeof slot.path, "%s", path);
    return Step::Done;
}

// Not ours, or open to others: never used. One nobody holds is removed where this user may
// (root, or a shared-memory directory without the sticky bit) and a fresh one made.
Step TakeForeignObject(int fd, const char* path, const struct stat& status, NamedMutexRefusal* refusal) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesSameObject(path, status) && shm_unlink(path) == 0) return Step::Again;
    DescribeForeign(path, &status, refusal);
    errno = EACCES;
    return Step::Refused;
}

// Under the exclusive lock nobody else uses the object: it is made as new, owner-only, with
// its mutex initialised and published last.
bool Rebuild(int fd, const struct stat& status, Slot& slot) {
    // The creation's mode went through the umask, which may have taken the owner's bits too.
    constexpr mode_t ownerOnly = S_IRUSR | S_IWUSR;
    if ((status.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO)) != ownerOnly && fchmod(fd, ownerOnly) != 0) return false;
    if (status.st_size != static_cast<off_t>(objectBytes) && ftruncate(fd, objectBytes) != 0) return false;
    void* mapped = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    auto* object = static_cast<SharedObject*>(mapped);
    object->published.store(0, std::memory_order_relaxed);
    // A fresh object is zero already; a left one still holds its last users' bytes.
    if (status.st_size != 0) std::memset(mapped, 0, objectBytes);
    if (!InitialiseMutex(&object->mutex)) {
        const int code = errno;
        munmap(mapped, objectBytes);
        errno = code;
        return false;
    }
    object->magic = objectMagic;
    object->version = objectVersion;
    object->pointerBytes = sizeof(void*);
    object->mutexBytes = sizeof(pthread_mutex_t);
    object->published.store(publishedMark, std::memory_order_release);
    slot.object = object;
    return true;
}

// EPROTO: not an object of this layout, or one never published.
bool MapObject(int fd, Slot& slot) {
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    if (status.st_size != static_cast<off_t>(objectBytes)) {
        errno = EPROTO;
        return false;
    }
    void* mapped = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (mapped == MAP_FAILED) return false;
    auto* object = static_cast<SharedObject*>(mapped);
    if (object->published.load(std::memory_order_acquire) != publishedMark || !LayoutMatches(object)) {
        munmap(mapped, objectBytes);
        errno = EPROTO;
        return false;
    }
    slot.object = object;
    return true;
}

// The name may have been removed, or removed and made anew, since the object `held` (the
// descriptor's status) was opened. On Linux one look at the name's file (a link under it is
// no object of ours), one call where an open, two status reads and a close were four.
bool NamesSameObject(const char* path, const struct stat& held) {
    struct stat named {};
#ifdef __linux__
    char file[pathBytes + 16];
    ShownPath(path, file, sizeof file);
    if (lstat(file, &named) != 0) return false;
#else
    const int current = shm_open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (current < 0) return false;
    const int rc = fstat(current, &named);
    close(current);
    if (rc != 0) return false;
#endif
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// The test runs on a descriptor of its own: unlocking the handle's descriptor would also drop
// the lock for a forked child that shares it. Only the object this handle had is removed.
void RemoveIfUnused(const Slot& slot) {
    const int fd = shm_open(slot.path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return;
    struct stat status {};
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &status) == 0 && status.st_dev == slot.device &&
        status.st_ino == slot.inode)
        shm_unlink(slot.path);
    close(fd);
}

bool LayoutMatches(const SharedObject* object) {
    return object->magic == objectMagic && object->version == objectVersion &&
           object->pointerBytes == sizeof(void*) && object->mutexBytes == sizeof(pthread_mutex_t);
}

// Recursive, as the named mutex of the other platform is for the thread that holds it; with
// priority inheritance, whose release the kernel hands to the waiter first in line, so that
// processes calling as fast as they can take turns.
bool InitialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    int rc = pthread_mutexattr_init(&attributes);
    if (rc == 0) rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    if (rc == 0) rc = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT);
    if (rc == 0) rc = pthread_mutex_init(mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
    if (rc != 0) errno = rc;
    return rc == 0;
}

// The name itself is described, not what a link under it points to: the link's target may be
// any file, of any mode, that nobody uses as a mutex.
void DescribeForeign(const char* path, const struct stat* status, NamedMutexRefusal* refusal) {
    if (refusal == nullptr) return;
    char shown[pathBytes + 16];
    ShownPath(path, shown, sizeof shown);
    struct stat named {};
    if (status == nullptr && lstat(shown, &named) == 0) status = &named;
    if (status != nullptr && !S_ISREG(status->st_mode)) {
        DescribeNotAnObject(shown, *status, refusal);
        return;
    }
    if (status == nullptr) {
        std::snprintf(refusal->text, sizeof refusal->text,
                      "instance mutex %s cannot be opened by this user (uid %u); its owner or root can remove it: rm %s",
                      shown, static_cast<unsigned>(geteuid()), shown);
        return;
    }
    char owner[64];
    UserName(status->st_uid, owner, sizeof owner);
    char remover[80];
    Remover(status->st_uid, owner, remover, sizeof remover);
    if (status->st_uid == geteuid()) {
        std::snprintf(refusal->text, sizeof refusal->text,
                      "instance mutex %s is open to other users (mode %04o) and in use; once its processes have "
                      "ended, or now by %s: rm %s",
                      shown, static_cast<unsigned>(status->st_mode & 07777), remover, shown);
        return;
    }
    char self[64];
    UserName(geteuid(), self, sizeof self);
    std::snprintf(refusal->text, sizeof refusal->text,
                  "instance mutex %s belongs to user %s (uid %u), not to this process's user %s (uid %u); it goes "
                  "when that user's last process of the instance ends, or %s can remove it: rm %s",
                  shown, owner, static_cast<unsigned>(status->st_uid), self, static_cast<unsigned>(geteuid()), remover,
                  shown);
}

// A directory, a link, a FIFO or a device under the name: never a mutex object of any driver.
void DescribeNotAnObject(const char* shown, const struct stat& status, NamedMutexRefusal* refusal) {
    const mode_t mode = status.st_mode;
    const char* kind = S_ISDIR(mode)                      ? "a directory"
                       : S_ISLNK(mode)                    ? "a symbolic link"
                       : S_ISFIFO(mode)                   ? "a FIFO"
                       : S_ISCHR(mode) || S_ISBLK(mode)   ? "a device"
                       : S_ISSOCK(mode)                   ? "a socket"
                                                          : "not a regular file";
    char owner[64];
    UserName(status.st_uid, owner, sizeof owner);
    char remover[80];
    Remover(status.st_uid, owner, remover, sizeof remover);
    std::snprintf(refusal->text, sizeof refusal->text,
                  "instance mutex %s is %s of user %s (uid %u), not a mutex object; %s can remove it: rm %s%s", shown,
                  kind, owner, static_cast<unsigned>(status.st_uid), remover, S_ISDIR(mode) ? "-r " : "", shown);
}

bool NotARegularFile(const char* path) {
    char shown[pathBytes + 16];
    ShownPath(path, shown, sizeof shown);
    struct stat named {};
    return lstat(shown, &named) == 0 && !S_ISREG(named.st_mode);
}

// "user NAME or root", or only "root" when root is the owner.
void Remover(uid_t uid, const char* owner, char* text, size_t size) {
    if (uid == 0)
        std::snprintf(text, size, "root");
    else
        std::snprintf(text, size, "user %s or root", owner);
}

// The object's own words say what its users are, where it has them.
void DescribeOtherLayout(const char* path, int fd, NamedMutexRefusal* refusal) {
    if (refusal == nullptr) return;
    char shown[pathBytes + 16];
    ShownPath(path, shown, sizeof shown);
    struct {
        uint32_t magic;
        uint8_t version;
        uint8_t pointerBytes;
    } head{};
    const bool read = pread(fd, &head, sizeof head, 0) == static_cast<ssize_t>(sizeof head);
    char what[96];
    if (read && head.magic == objectMagic && head.version == objectVersion)
        std::snprintf(what, sizeof what, "%u-bit processes", static_cast<unsigned>(head.pointerBytes) * 8u);
    else if (read && head.magic == objectMagic)
        std::snprintf(what, sizeof what, "processes of layout version %u", static_cast<unsigned>(head.version));
    else
        std::snprintf(what, sizeof what, "processes of another program or layout");
    std::snprintf(refusal->text, sizeof refusal->text,
                  "instance mutex %s is in use by %s, this one is %u-bit; run the instance with one word size "
                  "at a time (it is made anew once they have ended)",
                  shown, what, static_cast<unsigned>(sizeof(void*)) * 8u);
}

// Where the system keeps the objects, so that the message names a file one can look at.
void ShownPath(const char* path, char* shown, size_t size) {
#ifdef __linux__
    std::snprintf(shown, size, "/dev/shm%s", path);
#else
    std::snprintf(shown, size, "%s", path);
#endif
}

void UserName(uid_t uid, char* name, size_t size) {
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr)
        std::snprintf(name, size, "%s", found->pw_name);
    else
        std::snprintf(name, size, "%u", static_cast<unsigned>(uid));
}

std::atomic<uint32_t>* LabelOf(const void* objectStart) {
    auto* bytes = const_cast<unsigned char*>(static_cast<const unsigned char*>(objectStart));
    return reinterpret_cast<std::atomic<uint32_t>*>(bytes + labelOffset);
}

// A timed wait on such a mutex against the monotonic clock needs Linux 5.14 (the C library
// answers EINVAL before); older kernels time it against the time of day, which a clock step
// lengthens or shortens, rather than not at all.
int LockBefore(pthread_mutex_t* mutex, uint32_t timeoutMs) {
    static std::atomic<bool> monotonicRefused{false};
    if (!monotonicRefused.load(std::memory_order_relaxed)) {
        const timespec deadline = DeadlineAfter(CLOCK_MONOTONIC, timeoutMs);
        const int rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
        if (rc != EINVAL) return rc;
        monotonicRefused.store(true, std::memory_order_relaxed);
    }
    const timespec deadline = DeadlineAfter(CLOCK_REALTIME, timeoutMs);
    return pthread_mutex_timedlock(mutex, &deadline);
}

timespec DeadlineAfter(clockid_t clock, uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(clock, &deadline);
    const long nanos = deadline.tv_nsec + static_cast<long>(timeoutMs % 1000) * 1000000L;
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000) + static_cast<time_t>(nanos / 1000000000L);
    deadline.tv_nsec = nanos % 1000000000L;
    return deadline;
}

// A real pause, whatever clock the rest of the process runs on: the other process needs time.
void SleepPoll() {
    const timespec pause{0, retryPauseMs * 1000000L};
    nanosleep(&pause, nullptr);
}

bool Remember(const Slot& slot) {
    pthread_mutex_lock(&slotsLock);
    bool stored = false;
    for (Slot& entry : slots) {
        if (entry.object == nullptr) {
            entry = slot;
            stored = true;
            break;
        }
    }
    pthread_mutex_unlock(&slotsLock);
    return stored;
}

// A name this process holds open is held by a live process, this one: its label is read from
// the process's own mapping, without a system call.
bool HeldLabel(const char* path, uint32_t* label) {
    pthread_mutex_lock(&slotsLock);
    bool held = false;
    for (const Slot& entry : slots) {
        if (entry.object != nullptr && std::strcmp(entry.path, path) == 0) {
            *label = LabelOf(entry.object)->load(std::memory_order_acquire);
            held = true;
            break;
        }
    }
    pthread_mutex_unlock(&slotsLock);
    return held;
}

bool Forget(SharedObject* object, Slot& slot) {
    pthread_mutex_lock(&slotsLock);
    bool found = false;
    for (Slot& entry : slots) {
        if (entry.object == object) {
            slot = entry;
            entry = Slot{};
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&slotsLock);
    return found;
}
}
