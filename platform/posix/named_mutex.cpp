// The instance mutex on POSIX systems: a robust, process-shared pthread mutex in a shared-memory
// object named "/" + the mutex's name, so that every process opening the same name shares it.
// The handle is the process's mapping of the object; nothing is allocated.
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <ctime>

namespace {
// The object starts with fixed-width words that say how the rest is laid out: a pthread mutex
// differs between i686 and x86-64, and a process of the other layout must not take the
// object's bytes for its own kind of mutex.
constexpr uint32_t objectMagic = 0x5852554D;  // "MURX" in memory
constexpr uint8_t objectVersion = 2;
constexpr uint32_t publishedMark = 0x44414552;  // "READ" in memory

struct SharedObject {
    uint32_t magic;
    uint8_t version;
    uint8_t pointerBytes;
    uint16_t mutexBytes;
    std::atomic<uint32_t> published;  // written last by the creator, once the mutex is ready
    pthread_mutex_t mutex;
};

// The shared bytes start on the second page, at the same offset for every word size; the
// object's size covers both.
constexpr size_t sharedOffset = 4096;
constexpr size_t objectBytes = sharedOffset + namedMutexSharedBytes;
static_assert(sizeof(SharedObject) <= sharedOffset);
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the publish word must be address-free");

// How long an opener waits for a creator in another process to size and publish the object.
constexpr long publishWaitMs = 1000;
constexpr long publishPollMs = 1;
constexpr int openAttempts = 3;

// The mappings this process made, so that closing a handle the platform never gave out (a
// stale or uninitialised one) fails instead of unmapping some other part of the process.
constexpr int mappingSlots = 256;
SharedObject* mappings[mappingSlots];
pthread_mutex_t mappingsLock = PTHREAD_MUTEX_INITIALIZER;

std::nullptr_t Fail(int code);
SharedObject* CreateOrOpen(const char* path);
SharedObject* CreateObject(int fd, const char* path);
SharedObject* OpenObject(int fd);
bool WaitForSize(int fd);
bool WaitForPublish(const SharedObject* object);
bool LayoutMatches(const SharedObject* object);
bool InitialiseMutex(pthread_mutex_t* mutex);
timespec DeadlineAfter(uint32_t timeoutMs);
void SleepPoll();
bool Remember(SharedObject* object);
bool Forget(SharedObject* object);
}

MutexHandle CreateNamedMutex(const char* name) {
    char path[256];
    const int length = std::snprintf(path, sizeof path, "/%s", name);
    if (length < 0 || length >= static_cast<int>(sizeof path)) return Fail(ENAMETOOLONG);
    SharedObject* object = CreateOrOpen(path);
    if (object == nullptr) return nullptr;
    if (!Remember(object)) {
        munmap(object, objectBytes);
        return Fail(EMFILE);
    }
    return object;
}

// The uncontended path is a trylock, which makes no system call.
WaitOutcome WaitNamedMutex(MutexHandle handle, uint32_t timeoutMs) {
    if (handle == nullptr) {
        errno = EINVAL;
        return WaitOutcome::Failed;
    }
    pthread_mutex_t* mutex = &static_cast<SharedObject*>(handle)->mutex;
    int rc = pthread_mutex_trylock(mutex);
    if (rc == EBUSY) {
        const timespec deadline = DeadlineAfter(timeoutMs);
        rc = pthread_mutex_clocklock(mutex, CLOCK_MONOTONIC, &deadline);
    }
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

// The shared-memory object stays: another process may hold the same mutex, and a later start
// of the instance opens it again.
void CloseNamedMutex(MutexHandle handle) {
    if (handle == nullptr) return;
    auto* object = static_cast<SharedObject*>(handle);
    if (!Forget(object)) {
        errno = EINVAL;
        return;
    }
    munmap(object, objectBytes);
}

uint32_t LastErrorCode() {
    return static_cast<uint32_t>(errno);
}

void* NamedMutexShared(MutexHandle handle) {
    if (handle == nullptr) return nullptr;
    return static_cast<unsigned char*>(handle) + sharedOffset;
}

namespace {
std::nullptr_t Fail(int code) {
    errno = code;
    return nullptr;
}

// Exclusive creation tells the one creator from the openers; an object removed between a
// failed creation and the open is simply created again.
SharedObject* CreateOrOpen(const char* path) {
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        int fd = shm_open(path, O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        if (fd >= 0) return CreateObject(fd, path);
        if (errno != EEXIST) return nullptr;
        fd = shm_open(path, O_RDWR, 0);
        if (fd >= 0) return OpenObject(fd);
        if (errno != ENOENT) return nullptr;
    }
    return Fail(ENOENT);
}

// Owner-only whatever the umask; sized, mapped and initialised before it is published.
SharedObject* CreateObject(int fd, const char* path) {
    void* mapped = MAP_FAILED;
    if (fchmod(fd, S_IRUSR | S_IWUSR) == 0 && ftruncate(fd, objectBytes) == 0)
        mapped = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    int code = errno;
    close(fd);
    auto* object = static_cast<SharedObject*>(mapped == MAP_FAILED ? nullptr : mapped);
    if (object != nullptr && !InitialiseMutex(&object->mutex)) {
        code = errno;
        munmap(object, objectBytes);
        object = nullptr;
    }
    if (object == nullptr) {
        // An object never published would hold up every later opener.
        shm_unlink(path);
        return Fail(code);
    }
    object->magic = objectMagic;
    object->version = objectVersion;
    object->pointerBytes = sizeof(void*);
    object->mutexBytes = sizeof(pthread_mutex_t);
    object->published.store(publishedMark, std::memory_order_release);
    return object;
}

SharedObject* OpenObject(int fd) {
    struct stat status {};
    const bool sized = WaitForSize(fd) && fstat(fd, &status) == 0;
    const int failure = errno;
    if (!sized) {
        close(fd);
        return Fail(failure);
    }
    // The object holds the pointers of a robust mutex, which the C library follows: one that
    // another user owns or may write could make this process write where that user wants.
    if (status.st_uid != geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        close(fd);
        return Fail(EACCES);
    }
    if (status.st_size != static_cast<off_t>(objectBytes)) {
        close(fd);
        return Fail(EPROTO);
    }
    void* mapped = mmap(nullptr, objectBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    const int mapFailure = errno;
    close(fd);
    if (mapped == MAP_FAILED) return Fail(mapFailure);
    auto* object = static_cast<SharedObject*>(mapped);
    int code = 0;
    if (!WaitForPublish(object))
        code = ETIMEDOUT;
    else if (!LayoutMatches(object))
        code = EPROTO;
    if (code == 0) return object;
    munmap(object, objectBytes);
    return Fail(code);
}

// A creator in another process may not have sized the object yet.
bool WaitForSize(int fd) {
    for (long waited = 0;; waited += publishPollMs) {
        struct stat status {};
        if (fstat(fd, &status) != 0) return false;
        if (status.st_size != 0) return true;
        if (waited >= publishWaitMs) {
            errno = ETIMEDOUT;
            return false;
        }
        SleepPoll();
    }
}

bool WaitForPublish(const SharedObject* object) {
    for (long waited = 0;; waited += publishPollMs) {
        if (object->published.load(std::memory_order_acquire) == publishedMark) return true;
        if (waited >= publishWaitMs) return false;
        SleepPoll();
    }
}

bool LayoutMatches(const SharedObject* object) {
    return object->magic == objectMagic && object->version == objectVersion &&
           object->pointerBytes == sizeof(void*) && object->mutexBytes == sizeof(pthread_mutex_t);
}

// Recursive, as the named mutex of the other platform is for the thread that holds it.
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

timespec DeadlineAfter(uint32_t timeoutMs) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    const long nanos = deadline.tv_nsec + static_cast<long>(timeoutMs % 1000) * 1000000L;
    deadline.tv_sec += static_cast<time_t>(timeoutMs / 1000 + nanos / 1000000000L);
    deadline.tv_nsec = nanos % 1000000000L;
    return deadline;
}

// A real pause, whatever clock the rest of the process runs on: the other process needs time.
void SleepPoll() {
    const timespec pause{0, publishPollMs * 1000000L};
    nanosleep(&pause, nullptr);
}

bool Remember(SharedObject* object) {
    pthread_mutex_lock(&mappingsLock);
    bool stored = false;
    for (SharedObject*& slot : mappings) {
        if (slot == nullptr) {
            slot = object;
            stored = true;
            break;
        }
    }
    pthread_mutex_unlock(&mappingsLock);
    return stored;
}

bool Forget(SharedObject* object) {
    pthread_mutex_lock(&mappingsLock);
    bool found = false;
    for (SharedObject*& slot : mappings) {
        if (slot == object) {
            slot = nullptr;
            found = true;
            break;
        }
    }
    pthread_mutex_unlock(&mappingsLock);
    return found;
}
}
