// Shared cards on POSIX: the card's state in a shared-memory object per user, namespace and card
// number, owner-only, guarded by a robust process-shared mutex inside it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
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

pthread_mutex_t registryLock = PTHREAD_MUTEX_INITIALIZER;

pthread_mutex_t traceLock = PTHREAD_MUTEX_INITIALIZER;

struct Mapping {
    int fd = -1;
    std::string name;
};

short CreateCard(int fd, const std::string& name, CardHandle& handle);
short JoinCard(const std::string& name, unsigned short card, CardHandle& handle);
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
    for (int attempt = 0; attempt < 5; ++attempt) {
        int fd = shm_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) return CreateCard(fd, name, handle);
        if (errno != EEXIST) return sharedCardFailed;
        short rc = JoinCard(name, card, handle);
        if (rc == 1) continue;
        if (rc != 0 && handle.state != nullptr) DetachSharedCard(card, handle);
        return rc;
    }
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
        if (state.userCount == 0) shm_unlink(mapping->name.c_str());
        UnlockCard(handle);
    }
    ForgetMapping(handle);
}

void LockCard(CardHandle& handle) {
    if (handle.isPrivate) {
        pthread_mutex_lock(static_cast<pthread_mutex_t*>(handle.osLock));
        return;
    }
    // A process that died holding the lock leaves the card as it was; go on with it.
    if (pthread_mutex_lock(SharedMutex(*handle.state)) == EOWNERDEAD) pthread_mutex_consistent(SharedMutex(*handle.state));
}

void UnlockCard(CardHandle& handle) {
    pthread_mutex_unlock(handle.isPrivate ? static_cast<pthread_mutex_t*>(handle.osLock) : SharedMutex(*handle.state));
}

void InitPrivateLock(CardHandle& handle) {
    if (handle.osLock == nullptr) {
        auto* lock = new pthread_mutex_t;
        pthread_mutex_init(lock, nullptr);
        handle.osLock = lock;
    }
}

void FreePrivateLock(CardHandle& handle) {
    if (handle.osLock != nullptr) {
        pthread_mutex_destroy(static_cast<pthread_mutex_t*>(handle.osLock));
        delete static_cast<pthread_mutex_t*>(handle.osLock);
        handle.osLock = nullptr;
    }
}

void LockRegistry() { pthread_mutex_lock(&registryLock); }
void UnlockRegistry() { pthread_mutex_unlock(&registryLock); }
void LockTrace() { pthread_mutex_lock(&traceLock); }
void UnlockTrace() { pthread_mutex_unlock(&traceLock); }

namespace {
short CreateCard(int fd, const std::string& name, CardHandle& handle) {
    CardState* state = nullptr;
    if (ftruncate(fd, sizeof(CardState)) == 0) {
        void* at = mmap(nullptr, sizeof(CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) state = static_cast<CardState*>(at);
    }
    std::string plantName;
    if (state == nullptr || !BuildConfiguredCard(*state, plantName) || !InitSharedMutex(*state)) {
        if (state != nullptr) munmap(state, sizeof(CardState));
        shm_unlink(name.c_str());
        close(fd);
        return state == nullptr ? sharedCardFailed : plantRefused;
    }
    state->ringJoinMicros = NowMicros() + uint64_t{state->ringDelayMs} * 1000;
    AddUser(*state);
    StampCardState(*state);
    handle.state = state;
    handle.osMapping = new Mapping{fd, name};
    return 0;
}

short JoinCard(const std::string& name, unsigned short card, CardHandle& handle) {
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return errno == ENOENT ? 1 : sharedCardFailed;  // 1: gone meanwhile, try again
    struct stat info;
    // The creator sizes the object right after creating it; wait a moment for that.
    for (int i = 0; i < 1000 && fstat(fd, &info) == 0 && info.st_size == 0; ++i) PauseRealMs(1);
    if (fstat(fd, &info) != 0 || info.st_uid != geteuid() || (info.st_mode & 077) != 0 ||
        static_cast<size_t>(info.st_size) != sizeof(CardState)) {
        std::fprintf(stderr, "cifsim: card %u: shared memory %s is not ours or of another layout; refused\n", card,
                     name.c_str());
        close(fd);
        return sharedCardFailed;
    }
    void* at = mmap(nullptr, sizeof(CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (at == MAP_FAILED) {
        close(fd);
        return sharedCardFailed;
    }
    CardState* state = static_cast<CardState*>(at);
    uint32_t tag = 0;
    for (int i = 0; i < 1000; ++i) {
        __atomic_load(&state->tag, &tag, __ATOMIC_ACQUIRE);
        if (tag != 0) break;
        PauseRealMs(1);
    }
    if (!CardStateMatches(*state)) {
        std::fprintf(stderr, "cifsim: card %u: shared memory %s has another layout or version; refused\n", card,
                     name.c_str());
        munmap(state, sizeof(CardState));
        close(fd);
        return sharedCardFailed;
    }
    handle.state = state;
    handle.osMapping = new Mapping{fd, name};
    CardGuard hold(handle);
    PruneDeadUsers(*state);
    std::string wanted = ConfiguredPlantName();
    if (state->userCount == 0) {
        // Every process that had the card has died: the card is gone, so start it anew.
        CardState* fresh = new (std::nothrow) CardState;
        std::string plantName;
        bool built = fresh != nullptr && BuildConfiguredCard(*fresh, plantName);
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
    if (!AddUser(*state)) return sharedCardFailed;
    return 0;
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

// Only a card of this layout, owner and version, fully built, is looked into.
bool RemoveIfDead(const std::string& name) {
    int fd = shm_open(name.c_str(), O_RDWR, 0);
    if (fd < 0) return false;
    struct stat info;
    bool removed = false;
    if (fstat(fd, &info) == 0 && info.st_uid == geteuid() && (info.st_mode & 077) == 0 &&
        static_cast<size_t>(info.st_size) == sizeof(CardState)) {
        void* at = mmap(nullptr, sizeof(CardState), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (at != MAP_FAILED) {
            CardState* state = static_cast<CardState*>(at);
            uint32_t tag = 0;
            __atomic_load(&state->tag, &tag, __ATOMIC_ACQUIRE);
            if (tag == cardStateTag && CardStateMatches(*state)) {
                if (pthread_mutex_lock(SharedMutex(*state)) == EOWNERDEAD) pthread_mutex_consistent(SharedMutex(*state));
                PruneDeadUsers(*state);
                if (state->userCount == 0) removed = shm_unlink(name.c_str()) == 0;
                pthread_mutex_unlock(SharedMutex(*state));
            }
            munmap(at, sizeof(CardState));
        }
    }
    close(fd);
    return removed;
}
}  // namespace

}  // namespace cifsim
