// The POSIX instance mutex across processes: exclusion, timeout, a dead owner, the layout tag,
// owner-only permissions and the race of two processes creating it at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace {
// The object's leading words as the platform writes them, and the size of the whole object.
struct ObjectHead {
    uint32_t magic;
    uint8_t version;
    uint8_t pointerBytes;
    uint16_t mutexBytes;
    uint32_t published;
};
struct ObjectMirror {
    ObjectHead head;
    pthread_mutex_t mutex;
};
constexpr uint32_t objectMagic = 0x5852554D;
constexpr uint32_t publishedMark = 0x44414552;
constexpr uint8_t objectVersion = 2;
// The mutex's page, then the bytes its users share.
constexpr size_t objectSize = 4096 + namedMutexSharedBytes;

class NamedMutex : public ::testing::Test {
protected:
    std::string name;
    std::string path;

    void SetUp() override {
        static int serial = 0;
        name = "RARURTEST" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        path = "/" + name;
        shm_unlink(path.c_str());
    }
    void TearDown() override { shm_unlink(path.c_str()); }

    // Writes an object as a process of another layout (or another program) would leave it.
    void PlantObject(size_t size, const ObjectHead& head) {
        int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, static_cast<off_t>(size)), 0);
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ASSERT_NE(map, MAP_FAILED);
        std::memcpy(map, &head, sizeof head);
        munmap(map, size);
        close(fd);
    }

    std::vector<uint8_t> ObjectBytes() {
        std::vector<uint8_t> bytes;
        int fd = shm_open(path.c_str(), O_RDONLY, 0);
        if (fd < 0) return bytes;
        struct stat status {};
        fstat(fd, &status);
        bytes.resize(static_cast<size_t>(status.st_size));
        if (!bytes.empty()) {
            void* map = mmap(nullptr, bytes.size(), PROT_READ, MAP_SHARED, fd, 0);
            std::memcpy(bytes.data(), map, bytes.size());
            munmap(map, bytes.size());
        }
        close(fd);
        return bytes;
    }
};

uint64_t ElapsedMs(uint64_t sinceMicros) { return (NowMicros() - sinceMicros) / 1000; }

// What a child process reports back through a pipe.
struct ChildReport {
    int firstOutcome;
    int secondOutcome;
    uint64_t firstMs;
    uint64_t secondMs;
};

void WriteAll(int fd, const void* data, size_t size) {
    ssize_t written = write(fd, data, size);
    (void)written;
}

bool ReadAll(int fd, void* data, size_t size) { return read(fd, data, size) == static_cast<ssize_t>(size); }

int ExitStatus(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST_F(NamedMutex, ExcludesAnotherProcessUntilReleased) {
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);

    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        ChildReport report{-1, -1, 0, 0};
        if (theirs != nullptr) {
            uint64_t start = NowMicros();
            report.firstOutcome = static_cast<int>(WaitNamedMutex(theirs, 150));
            report.firstMs = ElapsedMs(start);
            WriteAll(toParent[1], &report, sizeof report);
            start = NowMicros();
            report.secondOutcome = static_cast<int>(WaitNamedMutex(theirs, 10000));
            report.secondMs = ElapsedMs(start);
            if (report.secondOutcome == static_cast<int>(WaitOutcome::Acquired)) ReleaseNamedMutex(theirs);
        }
        WriteAll(toParent[1], &report, sizeof report);
        _exit(0);
    }
    ChildReport report{};
    ASSERT_TRUE(ReadAll(toParent[0], &report, sizeof report));
    EXPECT_EQ(report.firstOutcome, static_cast<int>(WaitOutcome::TimedOut));
    EXPECT_GE(report.firstMs, 150u);
    EXPECT_LT(report.firstMs, 2000u);

    SleepMicros(300000, ClockUser::Driver);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    ASSERT_TRUE(ReadAll(toParent[0], &report, sizeof report));
    EXPECT_EQ(report.secondOutcome, static_cast<int>(WaitOutcome::Acquired));
    EXPECT_GE(report.secondMs, 250u) << "the child got the mutex while this process held it";
    EXPECT_EQ(ExitStatus(child), 0);
    CloseNamedMutex(mine);
}

TEST_F(NamedMutex, OwnerThatDiedHoldingItLeavesItAbandonedOnce) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        _exit(theirs != nullptr && WaitNamedMutex(theirs, 0) == WaitOutcome::Acquired ? 0 : 1);
    }
    ASSERT_EQ(ExitStatus(child), 0);

    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(WaitNamedMutex(mine, 1000), WaitOutcome::Abandoned);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    // Made consistent: the next wait is an ordinary one.
    EXPECT_EQ(WaitNamedMutex(mine, 1000), WaitOutcome::Acquired);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    CloseNamedMutex(mine);
}

TEST_F(NamedMutex, RefusesAnObjectOfAnotherLayoutAndLeavesItAlone) {
    const bool wide = sizeof(void*) == 8;
    const ObjectHead ours{objectMagic, objectVersion, static_cast<uint8_t>(sizeof(void*)),
                          static_cast<uint16_t>(sizeof(pthread_mutex_t)), publishedMark};
    struct Case {
        const char* what;
        size_t size;
        ObjectHead head;
    };
    ObjectHead otherWidths = ours;
    otherWidths.pointerBytes = wide ? 4 : 8;
    otherWidths.mutexBytes = wide ? 24 : 40;
    ObjectHead otherMagic = ours;
    otherMagic.magic = 0x12345678;
    ObjectHead otherVersion = ours;
    otherVersion.version = objectVersion + 1;
    const Case cases[] = {
        {"the other pointer and mutex widths", objectSize, otherWidths},
        {"another program's object", objectSize, otherMagic},
        {"a later version", objectSize, otherVersion},
        {"an earlier layout's size", wide ? 36u : 56u, otherWidths},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(path.c_str());
        PlantObject(c.size, c.head);
        const std::vector<uint8_t> before = ObjectBytes();
        errno = 0;
        EXPECT_EQ(CreateNamedMutex(name.c_str()), nullptr);
        EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EPROTO));
        EXPECT_EQ(ObjectBytes(), before);
    }
}

TEST_F(NamedMutex, RefusesAnObjectThatAnotherUserOwnsOrOthersMayWrite) {
    const ObjectHead ours{objectMagic, objectVersion, static_cast<uint8_t>(sizeof(void*)),
                          static_cast<uint16_t>(sizeof(pthread_mutex_t)), publishedMark};
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    const Case cases[] = {
        {"writable by all", 0666, false},
        {"readable by the group", 0640, false},
        {"owned by another user", 0600, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(path.c_str());
        PlantObject(objectSize, ours);
        int fd = shm_open(path.c_str(), O_RDWR, 0);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(fchmod(fd, c.mode), 0);
        if (c.otherOwner && fchown(fd, geteuid() + 1, static_cast<gid_t>(-1)) != 0) {
            close(fd);
            GTEST_SKIP() << "changing the owner needs privileges";
        }
        close(fd);
        const std::vector<uint8_t> before = ObjectBytes();
        EXPECT_EQ(CreateNamedMutex(name.c_str()), nullptr);
        EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EACCES));
        EXPECT_EQ(ObjectBytes(), before);
    }
}

TEST_F(NamedMutex, IsCreatedOwnerOnlyWhateverTheUmask) {
    for (mode_t mask : {mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE(mask);
        shm_unlink(path.c_str());
        const mode_t previous = umask(mask);
        MutexHandle mine = CreateNamedMutex(name.c_str());
        umask(previous);
        ASSERT_NE(mine, nullptr);
        int fd = shm_open(path.c_str(), O_RDONLY, 0);
        ASSERT_GE(fd, 0);
        struct stat status {};
        ASSERT_EQ(fstat(fd, &status), 0);
        close(fd);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        EXPECT_EQ(status.st_uid, geteuid());
        CloseNamedMutex(mine);
    }
}

// Processes released at one moment create the same name: every one gets the mutex, and it
// excludes them from one another.
TEST_F(NamedMutex, ProcessesRacingToCreateShareOneWorkingMutex) {
    constexpr int rounds = 20;
    constexpr int processes = 6;
    constexpr int turns = 5;
    auto* shared = static_cast<volatile int*>(
        mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(const_cast<int*>(shared)), MAP_FAILED);
    for (int round = 0; round < rounds; ++round) {
        shm_unlink(path.c_str());
        shared[0] = 0;  // inside: processes holding the mutex
        shared[1] = 0;  // overlaps seen
        int gate[2];
        ASSERT_EQ(pipe(gate), 0);
        std::vector<pid_t> children;
        for (int p = 0; p < processes; ++p) {
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                close(gate[1]);
                char byte;
                (void)!read(gate[0], &byte, 1);  // returns when the parent closes the gate
                MutexHandle h = CreateNamedMutex(name.c_str());
                if (h == nullptr) _exit(10 + static_cast<int>(LastErrorCode() % 100));
                for (int t = 0; t < turns; ++t) {
                    if (WaitNamedMutex(h, 5000) != WaitOutcome::Acquired) _exit(2);
                    if (__atomic_add_fetch(&shared[0], 1, __ATOMIC_SEQ_CST) != 1)
                        __atomic_add_fetch(&shared[1], 1, __ATOMIC_SEQ_CST);
                    usleep(200);
                    __atomic_sub_fetch(&shared[0], 1, __ATOMIC_SEQ_CST);
                    if (!ReleaseNamedMutex(h)) _exit(3);
                }
                _exit(0);
            }
            children.push_back(child);
        }
        close(gate[0]);
        close(gate[1]);
        for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0) << "round " << round;
        EXPECT_EQ(shared[1], 0) << "two processes held the mutex at once in round " << round;
    }
    munmap(const_cast<int*>(shared), 2 * sizeof(int));
}

TEST_F(NamedMutex, NullOrForeignHandlesFailWithoutHarm) {
    errno = 0;
    EXPECT_EQ(WaitNamedMutex(nullptr, 10), WaitOutcome::Failed);
    EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EINVAL));
    errno = 0;
    EXPECT_FALSE(ReleaseNamedMutex(nullptr));
    EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EINVAL));
    CloseNamedMutex(nullptr);

    // Releasing a mutex this thread does not hold is refused by the mutex itself.
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_FALSE(ReleaseNamedMutex(mine));
    EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EPERM));
    CloseNamedMutex(mine);

    // A handle the platform never gave out is not unmapped: the page stays usable.
    auto* page = static_cast<uint8_t*>(mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(page), MAP_FAILED);
    CloseNamedMutex(page);
    page[0] = 1;
    EXPECT_EQ(page[0], 1);
    munmap(page, 4096);
}

TEST_F(NamedMutex, ASecondHandleOfOneProcessSharesTheMutex) {
    MutexHandle first = CreateNamedMutex(name.c_str());
    MutexHandle second = CreateNamedMutex(name.c_str());
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_EQ(WaitNamedMutex(first, 0), WaitOutcome::Acquired);
    // Another thread, through the other mapping, must wait for it.
    struct Probe {
        MutexHandle handle;
        WaitOutcome outcome;
    } probe{second, WaitOutcome::Failed};
    pthread_t thread;
    ASSERT_EQ(pthread_create(
                  &thread, nullptr,
                  [](void* p) -> void* {
                      auto* probe = static_cast<Probe*>(p);
                      probe->outcome = WaitNamedMutex(probe->handle, 100);
                      return nullptr;
                  },
                  &probe),
              0);
    pthread_join(thread, nullptr);
    EXPECT_EQ(probe.outcome, WaitOutcome::TimedOut);
    EXPECT_TRUE(ReleaseNamedMutex(first));
    CloseNamedMutex(first);
    EXPECT_EQ(WaitNamedMutex(second, 0), WaitOutcome::Acquired);
    EXPECT_TRUE(ReleaseNamedMutex(second));
    CloseNamedMutex(second);
}
}

// The bytes beside the mutex start zeroed and are the same bytes for every process that opens
// the name; they are word-size independent, so they sit at one offset whatever the layout.
TEST_F(NamedMutex, SharedBytesAreZeroedAtCreationAndSeenByEveryProcess) {
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    auto* bytes = static_cast<volatile uint8_t*>(NamedMutexShared(mine));
    ASSERT_NE(bytes, nullptr);
    for (uint32_t i = 0; i < namedMutexSharedBytes; i += 509) EXPECT_EQ(bytes[i], 0u) << i;
    bytes[namedMutexSharedBytes - 1] = 0x5A;
    pid_t child = fork();
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        auto* seen = static_cast<volatile uint8_t*>(NamedMutexShared(theirs));
        const bool same = seen != nullptr && seen[namedMutexSharedBytes - 1] == 0x5A;
        if (seen != nullptr) seen[0] = 0xA5;
        _exit(same ? 0 : 1);
    }
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(bytes[0], 0xA5u);
    const std::vector<uint8_t> object = ObjectBytes();
    ASSERT_EQ(object.size(), objectSize);
    EXPECT_EQ(object[4096], 0xA5u);
    EXPECT_EQ(NamedMutexShared(nullptr), nullptr);
    CloseNamedMutex(mine);
}
