// Shared cards on POSIX: the card's state in a shared-memory object per user, namespace and card
// number, owner-only, guarded by a robust process-shared mutex inside it. Every process that has
// the card open holds a shared flock on the object; whoever gets it exclusively knows nobody
// uses the card, so a half-built or abandoned object is built anew rather than refused, and the
// last one to leave removes it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "platform/clock.h"
#include "sim/card_handle.h"
#include "sim/plant_source.h"

namespace cifsim {

namespace {
static_assert(sizeof(pthread_mutex_t) <= sizeof(CardState::lockStorage));

struct Mapping {
    int fd = -1;
    std::string name;
    dev_t device = 0;
    ino_t inode = 0;
};

short CreateCard(int fd, const std::string& name, unsigned short card, const struct stat& info, CardHandle& handle);
short JoinCard(int fd, const std::string& name, unsigned short card, bool lastAttempt, CardHandle& handle);
bool NamesSameObject(const std::string& name, int fd);
bool Foreign(const struct stat& info);
void ReportForeign(unsigned short card, const std::string& name, const struct stat* info);
void RemoveIfUnused(const std::string& name, dev_t device, ino_t inode);
std::string SharedName(unsigned short card);
bool InitSharedMutex(CardState& state);
pthread_mutex_t* SharedMutex(CardState& state);
bool AddUser(CardState& state);
void PruneDeadUsers(CardState& state);
bool Alive(int32_t pid);
void PauseRealMs(long ms);
void ForgetMapping(CardHandle& handle);
void ForgetSharedCardsInChild();
void SweepDeadCards();
bool RemoveIfDead(const std::string& name);

struct ForkHook {
    ForkHook() { pthread_atfork(nullptr, nullptr, ForgetSharedCardsInChild); }
} forkHook;
}  // namespace

short AttachSharedCard(unsigned short card, CardHandle& handle) {
    SweepDeadCards();
    std::string name = SharedName(card);
    for (int attempt = 0; attempt < 200; ++attempt) {
        if (attempt > 0) PauseRealMs(1);
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            // A directory or a link under the name fails the open with its own error.
            struct stat named;
            if (errno == EACCES || (lstat(("/dev/shm" + name).c_str(), &named) == 0 && !S_ISREG(named.st_mode)))
                ReportForeign(card, name, nullptr);
            return sharedCardFailed;
        }
        struct stat info;
        if (fstat(fd, &info) != 0 || Foreign(info)) {
            ReportForeign(card, name, &info);
            close(fd);
            return sharedCardFailed;
        }
        short rc;
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            // Nobody uses what is there (nothing yet, or what a dead creator or dead users left).
            if (!NamesSameObject(name, fd)) {
                close(fd);
                continue;
            }
            rc = CreateCard(fd, name, card, info, handle);
        } else {
            // Waits only while another process builds the card or removes it.
            if (flock(fd, LOCK_SH) != 0 || !NamesSameObject(name, fd)) {
                close(fd);
                continue;
            }
            rc = JoinCard(fd, name, card, attempt == 199, handle);
        }
        if (rc == 1) continue;
        if (rc != 0 && handle.state != nullptr) DetachSharedCard(card, handle);
        return rc;
    }
    std::fprintf(stderr, "cifsim: card %u: shared memory %s keeps changing under this process; refused\n", card,
                 name.c_str());
    return sharedCardFailed;
}

void DetachSharedCard(unsigned short, CardHandle& handle) {
    Mapping* mapping = static_cast<Mapping*>(handle.osMapping);
    if (handle.state != nullptr && mapping != nullptr) {
        CardState& state = *handle.state;
        LockCard(handle);
        int32_t self = static_cast<int32_t>(getpid());
        int kept = 0;
        for (int i = 0; i < state.userCount && i < maxUsers; ++i)
            if (state.users[i] != self) state.users[kept++] = state.users[i];
        state.userCount = kept;
        PruneDeadUsers(state);
        UnlockCard(handle);
    }
    if (mapping == nullptr) return;
    const std::string name = mapping->name;
    const dev_t device = mapping->device;
    const ino_t inode = mapping->inode;
    ForgetMapping(handle);
    RemoveIfUnused(name, device, inode);
}

void LockSharedCard(CardHandle& handle) {
    // A process that died holding the lock leaves the card as it was; go on with it.
    if (pthread_mutex_lock(SharedMutex(*handle.state)) == EOWNERDEAD) pthread_mutex_consistent(SharedMutex(*handle.state));
}

void UnlockSharedCard(CardHandle& handle) { pthread_mutex_unlock(SharedMutex(*handle.state)); }

namespace {
// Under the exclusive lock: the card is built as new in the object, then the lock is turned
// into a shared one. Turning it need not be atomic: a rebuild by another process in between does
// no harm, as JoinCard then finds the card without this process among its users and joins it.
short CreateCard(int fd, const std::string& name, unsigned short card, const struct stat& info, CardHandle& handle) {
    CardState* state = nullptr;
    if (fchmod(fd, 0600) == 0 && ftruncate(fd, sizeof(CardState)) == 0) {
        void* at = mmap(nullptr, sizeof(CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) state = static_cast<CardState*>(at);
    }
    if (state != nullptr) {
        __atomic_store_n(&state->tag, 0u, __ATOMIC_RELEASE);
        // A fresh object is zero already; a left one still holds the card its users had.
        if (info.st_size != 0) std::memset(static_cast<void*>(state), 0, sizeof(CardState));
    }
    std::string plantName;
    if (state == nullptr || !BuildConfiguredCard(*state, card, plantName) || !InitSharedMutex(*state)) {
        if (state != nullptr) munmap(state, sizeof(CardState));
        shm_unlink(name.c_str());
        close(fd);
        return state == nullptr ? sharedCardFailed : plantRefused;
    }
    state->ringJoinMicros = NowMicros() + uint64_t{state->ringDelayMs} * 1000;
    AddUser(*state);
    StampCardState(*state);
    munmap(state, sizeof(CardState));
    if (flock(fd, LOCK_SH) != 0 || !NamesSameObject(name, fd)) {
        close(fd);
        return 1;
    }
    return JoinCard(fd, name, card, false, handle);
}

// With the shared lock held on fd: the card that live processes use. 1: it is not a whole card
// of this layout (its builder died, or it is being replaced), so the caller goes round again.
short JoinCard(int fd, const std::string& name, unsigned short card, bool lastAttempt, CardHandle& handle) {
    struct stat info;
    if (fstat(fd, &info) != 0) {
        close(fd);
        return sharedCardFailed;
    }
    if (static_cast<size_t>(info.st_size) != sizeof(CardState)) {
        if (lastAttempt)
            std::fprintf(stderr,
                         "cifsim: card %u: shared memory /dev/shm%s (%lld bytes, this layout's are %zu) is in use by "
                         "processes of another layout; refused until they have closed it\n",
                         card, name.c_str(), static_cast<long long>(info.st_size), sizeof(CardState));
        close(fd);
        return lastAttempt ? sharedCardFailed : 1;
    }
    void* at = mmap(nullptr, sizeof(CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        close(fd);
        return sharedCardFailed;
    }
    CardState* state = static_cast<CardState*>(at);
    if (__atomic_load_n(&state->tag, __ATOMIC_ACQUIRE) != cardStateTag || !CardStateMatches(*state)) {
        // Live processes of another layout or version hold it: the one case left to refuse. Its
        // word size is named only when the object says one a build can have: a stray program's
        // bytes are no layout at all.
        const unsigned bits = state->pointerBits;
        char layout[48];
        if (__atomic_load_n(&state->tag, __ATOMIC_ACQUIRE) == cardStateTag && (bits == 32 || bits == 64))
            std::snprintf(layout, sizeof layout, "another layout or version (%u-bit)", bits);
        else
            std::snprintf(layout, sizeof layout, "another layout or version");
        if (lastAttempt)
            std::fprintf(stderr,
                         "cifsim: card %u: shared memory /dev/shm%s is in use by processes of %s; refused until they "
                         "have closed it\n",
                         card, name.c_str(), layout);
        munmap(state, sizeof(CardState));
        close(fd);
        return lastAttempt ? sharedCardFailed : 1;
    }
    handle.state = state;
    handle.osMapping = new Mapping{fd, name, info.st_dev, info.st_ino};
    CardGuard hold(handle);
    PruneDeadUsers(*state);
    std::string wanted = ConfiguredPlantName();
    if (state->userCount == 0) {
        // Every process that had the card has died: the card is gone, so start it anew.
        CardState* fresh = new (std::nothrow) CardState;
        std::string plantName;
        bool built = fresh != nullptr && BuildConfiguredCard(*fresh, card, plantName);
        if (built) {
            AdoptCard(*state, *fresh);
            state->ringJoinMicros = NowMicros() + uint64_t{state->ringDelayMs} * 1000;
        }
        delete fresh;
        if (!built) return plantRefused;
    } else if (wanted != state->plantName) {
        std::fprintf(stderr, "cifsim: card %u is already open with plant %s; plant %s is not read, the card is used as it is\n",
                     card, state->plantName, wanted.c_str());
    }
    const int32_t self = static_cast<int32_t>(getpid());
    for (int i = 0; i < state->userCount && i < maxUsers; ++i)
        if (state->users[i] == self) return 0;
    if (!AddUser(*state)) return sharedCardFailed;
    return 0;
}

bool NamesSameObject(const std::string& name, int fd) {
    struct stat held;
    struct stat named;
    int current = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (current < 0) return false;
    bool same = fstat(fd, &held) == 0 && fstat(current, &named) == 0 && held.st_dev == named.st_dev &&
                held.st_ino == named.st_ino;
    close(current);
    return same;
}

// The card holds the pointers of a robust mutex: one another user owns or may write is never used.
bool Foreign(const struct stat& info) { return info.st_uid != geteuid() || (info.st_mode & 077) != 0; }

// The name itself is described, not what a link under it points to.
void ReportForeign(unsigned short card, const std::string& name, const struct stat* info) {
    struct stat named;
    const std::string file = "/dev/shm" + name;
    if (info == nullptr && lstat(file.c_str(), &named) == 0) info = &named;
    if (info == nullptr) {
        std::fprintf(stderr, "cifsim: card %u: shared memory %s cannot be opened; refused\n", card, file.c_str());
        return;
    }
    if (!S_ISREG(info->st_mode)) {
        const mode_t mode = info->st_mode;
        const char* kind = S_ISDIR(mode)   ? "a directory"
                           : S_ISLNK(mode) ? "a symbolic link"
                           : S_ISFIFO(mode) ? "a FIFO"
                                            : "not a regular file";
        std::fprintf(stderr, "cifsim: card %u: shared memory %s is %s of uid %u, not a card; refused. Its owner or root "
                     "can remove it: rm %s%s\n",
                     card, file.c_str(), kind, static_cast<unsigned>(info->st_uid), S_ISDIR(mode) ? "-r " : "",
                     file.c_str());
        return;
    }
    std::fprintf(stderr,
                 "cifsim: card %u: shared memory %s belongs to uid %u with mode %04o, not to this user (uid %u) "
                 "alone; refused. Its owner or root can remove it: rm %s\n",
                 card, file.c_str(), static_cast<unsigned>(info->st_uid), static_cast<unsigned>(info->st_mode & 07777),
                 static_cast<unsigned>(geteuid()), file.c_str());
}

// Tested on a descriptor of its own: a forked child may share the handle's, and with it its lock.
void RemoveIfUnused(const std::string& name, dev_t device, ino_t inode) {
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return;
    struct stat info;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &info) == 0 && info.st_dev == device && info.st_ino == inode)
        shm_unlink(name.c_str());
    close(fd);
}

// Only letters, digits, '-' and '_' of the namespace go into the object's name, so that the
// setting cannot point the name anywhere else.
std::string SharedName(unsigned short card) {
    std::string ns;
    const char* setting = std::getenv("CIFSIM_NAMESPACE");
    for (const char* c = setting ? setting : ""; *c != 0 && ns.size() < 64; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')
            ns += *c;
    char name[128];
    std::snprintf(name, sizeof name, "/cifsim-%u-%s-card%u", static_cast<unsigned>(geteuid()), ns.c_str(), card);
    return name;
}

bool InitSharedMutex(CardState& state) {
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) return false;
    pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    bool ok = pthread_mutex_init(SharedMutex(state), &attr) == 0;
    pthread_mutexattr_destroy(&attr);
    return ok;
}

pthread_mutex_t* SharedMutex(CardState& state) { return reinterpret_cast<pthread_mutex_t*>(state.lockStorage); }

bool AddUser(CardState& state) {
    if (state.userCount >= maxUsers) return false;
    state.users[state.userCount++] = static_cast<int32_t>(getpid());
    return true;
}

void PruneDeadUsers(CardState& state) {
    int kept = 0;
    for (int i = 0; i < state.userCount && i < maxUsers; ++i)
        if (Alive(state.users[i])) state.users[kept++] = state.users[i];
    state.userCount = kept;
}

bool Alive(int32_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno != ESRCH); }

void PauseRealMs(long ms) {
    timespec t{0, ms * 1000000L};
    nanosleep(&t, nullptr);
}

void ForgetMapping(CardHandle& handle) {
    Mapping* mapping = static_cast<Mapping*>(handle.osMapping);
    if (handle.state != nullptr) munmap(handle.state, sizeof(CardState));
    if (mapping != nullptr) {
        if (mapping->fd >= 0) close(mapping->fd);
        delete mapping;
    }
    handle.state = nullptr;
    handle.osMapping = nullptr;
}

// A forked child starts without the parent's use of shared cards: it opens them itself.
void ForgetSharedCardsInChild() {
    for (unsigned short card = 0; card < maxCards; ++card) {
        CardHandle* handle = HandleOf(card);
        if (handle->isPrivate || handle->state == nullptr) continue;
        ForgetMapping(*handle);
        handle->openCount = 0;
        handle->initCount = 0;
        handle->traffic.clear();
    }
}

// Shared memory outlives its processes: the cards of this user and namespace whose processes
// have all died (killed, or ended without closing) are removed whenever a card is opened. Other
// namespaces are left to their own processes, so that runs kept apart by it stay apart.
void SweepDeadCards() {
    DIR* dir = opendir("/dev/shm");
    if (dir == nullptr) return;
    std::string prefix = SharedName(0).substr(1);
    prefix.resize(prefix.size() - 1);  // "cifsim-UID-NAMESPACE-card"
    while (dirent* entry = readdir(dir)) {
        const char* rest = entry->d_name + prefix.size();
        bool ours = std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0 && *rest != 0 &&
                    std::strspn(rest, "0123456789") == std::strlen(rest);
        if (ours) RemoveIfDead(std::string("/") + entry->d_name);
    }
    closedir(dir);
}

// A card of this user that no process holds any more (killed, or a creator that died half-way).
bool RemoveIfDead(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW, 0);
    if (fd < 0) return false;
    struct stat info;
    bool removed = false;
    if (fstat(fd, &info) == 0 && !Foreign(info) && flock(fd, LOCK_EX | LOCK_NB) == 0 && NamesSameObject(name, fd))
        removed = shm_unlink(name.c_str()) == 0;
    close(fd);
    return removed;
}
}  // namespace

}  // namespace cifsim
