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
#include <linux/futex.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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
// Version 4: a line of waiters in front of the mutex decides who takes it next; a process of
// version 3 would take it past the line and must not share it.
constexpr uint8_t objectVersion = 4;
constexpr uint32_t publishedMark = 0x44414552;  // "READ" in memory

// A place in the line: the ticket it was taken for, written last, once the rest is set.
enum : uint32_t { placeEmpty = 0, placeWaiting = 1, placeGaveUp = 2, placeServed = 3 };
struct alignas(32) LinePlace {
    std::atomic<uint32_t> ticket;
    std::atomic<uint32_t> state;
    std::atomic<uint32_t> wake;    // the futex word its waiter sleeps on, bumped to wake it
    std::atomic<uint32_t> asleep;  // 1 while its waiter sleeps or is about to; a waker clears it
    std::atomic<int32_t> pid;
};
constexpr uint32_t linePlaces = 64;
// A sleeper that nobody woke for this long looks whether the line is stuck on a gone waiter.
constexpr uint64_t lookNanos = 2000000;
// The head's waiter and the one after it spin this long at most (a long exchange at a slow baud
// rate is waited for asleep) and read the clock every so many rounds. They never yield: on a
// loaded machine a yield puts the spinner behind every other runnable thread of its processor,
// so that the mutex it was to take at once lay free for a scheduler's slice, milliseconds, each
// turn (4 greedy callers on one instance with every core busy: 60 reads a second each, without
// the yield 1,000).
constexpr uint64_t spinNanos = 1000000;
constexpr uint32_t spinRoundsPerLook = 64;

struct SharedObject {
    uint32_t magic;
    uint8_t version;
    uint8_t pointerBytes;
    uint16_t mutexBytes;
    std::atomic<uint32_t> published;  // written last by the builder, once the mutex is ready
    // Levels the owner holds: written only by whoever holds the mutex, read by the head's
    // waiter to see when to try it.
    std::atomic<uint32_t> depth;
    // The line: tickets from `head` to `tail` wait; `head` is the one whose turn it is.
    std::atomic<uint32_t> head;
    std::atomic<uint32_t> tail;
    pthread_mutex_t mutex;
    alignas(64) LinePlace places[linePlaces];
};

// An uncontended take and release touch one cache line.
static_assert(offsetof(SharedObject, mutex) + sizeof(pthread_mutex_t) <= 64);

// The label and the shared bytes sit at the same offsets for every word size; the object's
// size covers both.
constexpr size_t labelOffset = 3072;
constexpr size_t sharedOffset = namedMutexSharedOffset;
constexpr size_t objectBytes = sharedOffset + namedMutexSharedBytes;
static_assert(sizeof(SharedObject) <= labelOffset);
static_assert(std::atomic<uint32_t>::is_always_lock_free && std::atomic<int32_t>::is_always_lock_free,
              "the shared words must be address-free");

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
enum class Turn { Mine, Passed, TimedOut };
// What a sleeper saw at its last look at a line that did not move.
struct StuckLook {
    uint32_t head;
    bool unregistered;
};
bool LineIsEmpty(const SharedObject& object);
WaitOutcome OutcomeOfTake(SharedObject& object, int rc);
int WaitInLine(SharedObject& object, uint32_t timeoutMs);
bool TakeTicket(SharedObject& object, uint32_t& ticket);
Turn AwaitTurn(SharedObject& object, uint32_t ticket, uint64_t deadline);
int TakeOnTurn(SharedObject& object, uint32_t ticket, uint64_t deadline, Turn& turn);
void PassTurn(SharedObject& object, uint32_t from);
void WakeIfAsleep(SharedObject& object, uint32_t ticket);
void GiveUp(SharedObject& object, uint32_t ticket);
void LookAtStuckLine(SharedObject& object, StuckLook& look);
int LockUntil(pthread_mutex_t& mutex, uint64_t deadline);
uint64_t MonotonicNanos();
int FutexWait(std::atomic<uint32_t>& word, uint32_t expected, uint64_t nanos);
void FutexWake(std::atomic<uint32_t>& word);
void Pause();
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

// The uncontended path is a trylock and a look at the line, which make no system call (nor
// does the release of a mutex nobody waits for). A held one is waited for in a line in front of
// the mutex: takers come to it in the order they came, so that a process calling again at once
// queues behind the others instead of taking it back before any of them has run.
WaitOutcome WaitNamedMutex(MutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        errno = EINVAL;
        return WaitOutcome::Failed;
    }
    SharedObject& object = *static_cast<SharedObject*>(handle);
    int rc = pthread_mutex_trylock(&object.mutex);
    if (rc == 0) {
        // Held by this thread already, or free with nobody waiting: the caller's.
        const uint32_t depth = object.depth.load(std::memory_order_relaxed);
        if (depth > 0 || LineIsEmpty(object)) {
            object.depth.store(depth + 1, std::memory_order_relaxed);
            return WaitOutcome::Acquired;
        }
        // Free, but others wait for it: taking it here would pass all of them.
        pthread_mutex_unlock(&object.mutex);
        rc = EBUSY;
    }
    if (rc == EBUSY) {
        if (timeoutMs == 0) return WaitOutcome::TimedOut;
        rc = WaitInLine(object, timeoutMs);
    }
    return OutcomeOfTake(object, rc);
}

// The levels are counted beside the mutex, so that a taker can tell its own recursion from a
// free mutex. A thread that does not hold the mutex is refused by the mutex itself and leaves
// the count as it was.
bool ReleaseNamedMutex(MutexHandle handle) {
    if (handle == nullptr) {
        errno = EINVAL;
        return false;
    }
    SharedObject& object = *static_cast<SharedObject*>(handle);
    const uint32_t depth = object.depth.load(std::memory_order_relaxed);
    int rc = EPERM;   // nobody holds it
    if (depth > 1) {
        rc = pthread_mutex_unlock(&object.mutex);
        if (rc == 0) object.depth.store(depth - 1, std::memory_order_relaxed);
    } else if (depth == 1) {
        // The last level: the count is zero before the next owner can look at it.
        object.depth.store(0, std::memory_order_relaxed);
        rc = pthread_mutex_unlock(&object.mutex);
        if (rc != 0) object.depth.store(depth, std::memory_order_relaxed);
    }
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

// Recursive, as the named mutex of the other platform is for the thread that holds it. The line
// in front of it decides who takes it next, so the mutex needs no hand-over of its own (priority
// inheritance would make every contended release a system call).
bool InitialiseMutex(pthread_mutex_t* mutex) {
    pthread_mutexattr_t attributes;
    int rc = pthread_mutexattr_init(&attributes);
    if (rc == 0) rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
    if (rc == 0) rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
    if (rc == 0) rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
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

bool LineIsEmpty(const SharedObject& object) {
    return object.head.load(std::memory_order_relaxed) == object.tail.load(std::memory_order_relaxed);
}

WaitOutcome OutcomeOfTake(SharedObject& object, int rc) {
    switch (rc) {
    case 0:
        object.depth.store(1, std::memory_order_relaxed);
        return WaitOutcome::Acquired;
    case ETIMEDOUT:
        return WaitOutcome::TimedOut;
    case EOWNERDEAD:
        // The owner ended holding it; whatever it guarded is the caller's to set right now.
        rc = pthread_mutex_consistent(&object.mutex);
        if (rc == 0) {
            object.depth.store(1, std::memory_order_relaxed);
            return WaitOutcome::Abandoned;
        }
        pthread_mutex_unlock(&object.mutex);
        break;
    default:
        break;
    }
    errno = rc;
    return WaitOutcome::Failed;
}

// The line. A taker draws the next ticket and registers it in the ticket's place, with its
// process id. The ticket at the head is the one whose turn it is: that waiter stays awake and
// takes the mutex the moment its owner lets it go, then moves the head on. The waiter after the
// head stays awake too, watching the head, so that it can take over the turn without a wake-up;
// the head wakes it as soon as its own turn begins, which leaves it the owner's whole exchange
// to wake up in. The others sleep on their place's word. Tickets whose waiters gave up or died
// are passed over; a sleeper that finds the line stuck for a while looks whether the head's
// waiter still lives. The mutex alone gives the exclusion: the line only orders the takers.
// Out of line, so that the uncontended take keeps a small frame.
[[gnu::noinline]] int WaitInLine(SharedObject& object, uint32_t timeoutMs) {
    const uint64_t deadline = MonotonicNanos() + uint64_t{timeoutMs} * 1000000u;
    const int32_t pid = static_cast<int32_t>(getpid());
    for (;;) {
        uint32_t ticket = 0;
        // More waiters than places: this one waits unordered, as a plain mutex would.
        if (!TakeTicket(object, ticket)) return LockUntil(object.mutex, deadline);
        LinePlace& place = object.places[ticket % linePlaces];
        place.pid.store(pid, std::memory_order_relaxed);
        place.state.store(placeWaiting, std::memory_order_relaxed);
        place.ticket.store(ticket, std::memory_order_seq_cst);
        Turn turn = AwaitTurn(object, ticket, deadline);
        int rc = ETIMEDOUT;
        if (turn == Turn::Mine) rc = TakeOnTurn(object, ticket, deadline, turn);
        if (turn == Turn::Passed) continue;   // passed over while slow to register: again
        if (rc == 0 || rc == EOWNERDEAD) {
            place.state.store(placeServed, std::memory_order_relaxed);
            PassTurn(object, ticket);
        } else {
            GiveUp(object, ticket);
        }
        return rc;
    }
}

bool TakeTicket(SharedObject& object, uint32_t& ticket) {
    uint32_t tail = object.tail.load(std::memory_order_seq_cst);
    for (;;) {
        if (tail - object.head.load(std::memory_order_seq_cst) >= linePlaces) return false;
        if (object.tail.compare_exchange_weak(tail, tail + 1, std::memory_order_seq_cst)) {
            ticket = tail;
            return true;
        }
    }
}

// Waits until the head reaches `ticket`: spinning while the head is the ticket just before it,
// asleep otherwise; at each look period without a wake, looks whether the line is stuck on a
// waiter that is gone.
Turn AwaitTurn(SharedObject& object, uint32_t ticket, uint64_t deadline) {
    LinePlace& place = object.places[ticket % linePlaces];
    StuckLook look{};
    constexpr uint64_t spentSpin = ~uint64_t{0};
    uint64_t spinStarted = 0;   // 0: not spinning yet; spentSpin: spun out until the next wake
    for (uint32_t round = 1;; ++round) {
        // The word is read before the head: a wake after this read changes it, and the sleep
        // returns at once.
        const uint32_t word = place.wake.load(std::memory_order_seq_cst);
        uint32_t head = object.head.load(std::memory_order_seq_cst);
        if (head == ticket) return Turn::Mine;
        if (static_cast<int32_t>(head - ticket) > 0) return Turn::Passed;
        const bool next = head + 1 == ticket && spinStarted != spentSpin;
        if (next && (spinStarted == 0 || round % spinRoundsPerLook != 0)) {
            if (spinStarted == 0) spinStarted = MonotonicNanos();
            Pause();
            continue;
        }
        const uint64_t now = MonotonicNanos();
        if (now >= deadline) return Turn::TimedOut;
        if (next && now - spinStarted < spinNanos) continue;
        // Announced before the last look at the head: a waker that moves the head after that
        // look finds the announcement and wakes this waiter.
        place.asleep.store(1, std::memory_order_seq_cst);
        head = object.head.load(std::memory_order_seq_cst);
        int rc = 0;
        if (head != ticket && static_cast<int32_t>(head - ticket) < 0)
            rc = FutexWait(place.wake, word, std::min(deadline - now, lookNanos));
        place.asleep.store(0, std::memory_order_seq_cst);
        // Woken: a spin again if it is next after the head. A sleep that ran out leaves the
        // spin spent, so that a stuck head is looked at every period.
        if (rc == ETIMEDOUT)
            LookAtStuckLine(object, look);
        spinStarted = rc == ETIMEDOUT ? spentSpin : 0;
    }
}

// The head's waiter first wakes the one after it, then spins on the mutex, with a pause between
// looks, so that it takes a released mutex within a microsecond; an
// owner that keeps it longer than a spin is waited for in the mutex's own sleep. Returns the
// take's code, with `turn` Passed (and no take) when the line moved on without this waiter.
int TakeOnTurn(SharedObject& object, uint32_t ticket, uint64_t deadline, Turn& turn) {
    WakeIfAsleep(object, ticket + 1);
    const uint64_t started = MonotonicNanos();
    for (uint32_t round = 1;; ++round) {
        // The count beside the mutex is read first, which leaves the owner's cache line alone
        // until it is free; a dead owner's count stays, so the mutex is tried now and then too.
        if (object.depth.load(std::memory_order_relaxed) == 0 || round % 64 == 0) {
            const int rc = pthread_mutex_trylock(&object.mutex);
            if (rc != EBUSY) return rc;
        }
        if (object.head.load(std::memory_order_relaxed) != ticket) {
            turn = Turn::Passed;
            return ETIMEDOUT;
        }
        Pause();
        if (round % spinRoundsPerLook != 0) continue;
        const uint64_t now = MonotonicNanos();
        if (now >= deadline) return ETIMEDOUT;
        if (now - started >= spinNanos) return LockUntil(object.mutex, deadline);
    }
}

// Moves the head on from `from`, whose waiter is done with its turn (took the mutex, gave up or
// is gone), past tickets given up, and wakes the waiter of the new head. A ticket not yet
// registered gets the head all the same: its waiter sees its turn once it registers. Only the
// first of several movers of one head moves it.
void PassTurn(SharedObject& object, uint32_t from) {
    uint32_t head = from;
    for (;;) {
        const uint32_t next = head + 1;
        if (!object.head.compare_exchange_strong(head, next, std::memory_order_seq_cst)) return;
        if (next == object.tail.load(std::memory_order_seq_cst)) return;
        LinePlace& place = object.places[next % linePlaces];
        if (place.ticket.load(std::memory_order_seq_cst) != next) return;
        if (place.state.load(std::memory_order_seq_cst) == placeGaveUp) {
            head = next;
            continue;
        }
        WakeIfAsleep(object, next);
        return;
    }
}

// Only a waiter that announced its sleep costs a system call to wake.
void WakeIfAsleep(SharedObject& object, uint32_t ticket) {
    LinePlace& place = object.places[ticket % linePlaces];
    if (place.ticket.load(std::memory_order_seq_cst) != ticket) return;
    // A read first: a waiter that is awake keeps its place's line to itself.
    if (place.asleep.load(std::memory_order_seq_cst) == 0) return;
    if (place.asleep.exchange(0, std::memory_order_seq_cst) == 0) return;
    place.wake.fetch_add(1, std::memory_order_seq_cst);
    FutexWake(place.wake);
}

// Marked first, then the head looked at: a mover that made this ticket the head meanwhile
// either sees the mark and passes it, or this waiter sees the head and passes it itself.
void GiveUp(SharedObject& object, uint32_t ticket) {
    object.places[ticket % linePlaces].state.store(placeGaveUp, std::memory_order_seq_cst);
    if (object.head.load(std::memory_order_seq_cst) == ticket) PassTurn(object, ticket);
}

// A head whose waiter gave up and died before passing it on, or died waiting, is passed at the
// first look that sees it; one that never registered (its taker died between drawing the
// ticket and writing its place) at the second look that finds it so. A live waiter slow to
// register and passed meanwhile draws a new ticket.
void LookAtStuckLine(SharedObject& object, StuckLook& look) {
    const uint32_t head = object.head.load(std::memory_order_seq_cst);
    if (head == object.tail.load(std::memory_order_seq_cst)) return;
    const LinePlace& place = object.places[head % linePlaces];
    const uint32_t state = place.state.load(std::memory_order_seq_cst);
    const bool registered = place.ticket.load(std::memory_order_seq_cst) == head && state != placeEmpty;
    bool gone = false;
    if (!registered) {
        gone = look.unregistered && look.head == head;
    } else {
        const int32_t pid = place.pid.load(std::memory_order_relaxed);
        gone = state == placeGaveUp || (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH);
    }
    look.head = head;
    look.unregistered = !registered;
    if (gone) PassTurn(object, head);
}

int LockUntil(pthread_mutex_t& mutex, uint64_t deadline) {
    const timespec until{static_cast<time_t>(deadline / 1000000000u), static_cast<long>(deadline % 1000000000u)};
    return pthread_mutex_clocklock(&mutex, CLOCK_MONOTONIC, &until);
}

uint64_t MonotonicNanos() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// The place's word is shared between processes: no private futex.
int FutexWait(std::atomic<uint32_t>& word, uint32_t expected, uint64_t nanos) {
    const timespec pause{static_cast<time_t>(nanos / 1000000000u), static_cast<long>(nanos % 1000000000u)};
    long rc;
#ifdef SYS_futex_time64
    if (sizeof pause.tv_sec == 8)
        rc = syscall(SYS_futex_time64, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, &pause, nullptr, 0);
    else
#endif
        rc = syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT, expected, &pause, nullptr, 0);
    return rc == 0 ? 0 : errno;
}

void FutexWake(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE, 1, nullptr, nullptr, 0);
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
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
