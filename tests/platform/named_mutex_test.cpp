// The POSIX instance mutex across processes: exclusion, timeout, a dead owner, the layout tag,
// owner-only permissions and the race of two processes creating it at once.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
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
constexpr uint32_t objectMagic = 0x5852554D;
constexpr uint32_t publishedMark = 0x44414552;
constexpr uint8_t objectVersion = 4;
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
        if (size == 0) {
            close(fd);
            return;
        }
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
    // This process keeps the mutex open, so the object outlives the child.
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        _exit(theirs != nullptr && WaitNamedMutex(theirs, 0) == WaitOutcome::Acquired ? 0 : 1);
    }
    ASSERT_EQ(ExitStatus(child), 0);

    EXPECT_EQ(WaitNamedMutex(mine, 1000), WaitOutcome::Abandoned);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    // Made consistent: the next wait is an ordinary one.
    EXPECT_EQ(WaitNamedMutex(mine, 1000), WaitOutcome::Acquired);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    CloseNamedMutex(mine);
}

// Whatever was left under the name, once no process holds it the next creation makes a fresh,
// working, owner-only mutex of this layout, at once.
TEST_F(NamedMutex, AnObjectNobodyHoldsIsMadeAnew) {
    const bool wide = sizeof(void*) == 8;
    const ObjectHead ours{objectMagic, objectVersion, static_cast<uint8_t>(sizeof(void*)),
                          static_cast<uint16_t>(sizeof(pthread_mutex_t)), publishedMark};
    ObjectHead otherWidths = ours;
    otherWidths.pointerBytes = wide ? 4 : 8;
    otherWidths.mutexBytes = wide ? 24 : 40;
    ObjectHead otherMagic = ours;
    otherMagic.magic = 0x12345678;
    ObjectHead otherVersion = ours;
    otherVersion.version = objectVersion + 1;
    ObjectHead unpublished = ours;
    unpublished.published = 0;
    struct Case {
        const char* what;
        size_t size;
        ObjectHead head;
        mode_t mode;
    };
    const Case cases[] = {
        {"left by a run of the other word size", objectSize, otherWidths, 0600},
        {"another program's object", objectSize, otherMagic, 0600},
        {"a later version", objectSize, otherVersion, 0600},
        {"an earlier layout's size", wide ? 36u : 56u, otherWidths, 0600},
        {"a creator killed before sizing it", 0, ours, 0600},
        {"a creator killed before publishing it", objectSize, unpublished, 0600},
        {"ours, but open to everybody", objectSize, ours, 0666},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        shm_unlink(path.c_str());
        PlantObject(c.size, c.head);
        if (c.size > 0) {
            // Dirt in the shared bytes, which a fresh mutex must not show.
            int fd = shm_open(path.c_str(), O_RDWR, 0);
            if (c.size == objectSize) {
                const uint8_t dirt = 0x77;
                ASSERT_EQ(pwrite(fd, &dirt, 1, 4096 + 100), 1);
            }
            ASSERT_EQ(fchmod(fd, c.mode), 0);
            close(fd);
        }
        const uint64_t start = NowMicros();
        NamedMutexRefusal refusal;
        MutexHandle mine = CreateNamedMutex(name.c_str(), &refusal);
        ASSERT_NE(mine, nullptr) << "error " << LastErrorCode() << ": " << refusal.text;
        EXPECT_LT(ElapsedMs(start), 200u);
        EXPECT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
        EXPECT_TRUE(ReleaseNamedMutex(mine));
        EXPECT_EQ(static_cast<const uint8_t*>(NamedMutexShared(mine))[100], 0u);
        const std::vector<uint8_t> object = ObjectBytes();
        ASSERT_EQ(object.size(), objectSize);
        ObjectHead head{};
        std::memcpy(&head, object.data(), sizeof head);
        EXPECT_EQ(head.magic, objectMagic);
        EXPECT_EQ(head.pointerBytes, sizeof(void*));
        struct stat status {};
        ASSERT_EQ(stat(("/dev/shm" + path).c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u);
        CloseNamedMutex(mine);
    }
}

// Processes of the other word size that still hold the object: refused, said so, untouched;
// once they are gone the name is free again.
TEST_F(NamedMutex, AnObjectHeldByProcessesOfAnotherLayoutIsRefusedWithTheirWordSize) {
    const bool wide = sizeof(void*) == 8;
    ObjectHead theirs{objectMagic, objectVersion, static_cast<uint8_t>(wide ? 4 : 8),
                      static_cast<uint16_t>(wide ? 24 : 40), publishedMark};
    PlantObject(objectSize, theirs);
    int toParent[2];
    int toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A user of the other word size, as far as the lifetime goes: it holds the object.
        int fd = shm_open(path.c_str(), O_RDWR, 0);
        const char ready = fd >= 0 && flock(fd, LOCK_SH) == 0 ? 'y' : 'n';
        WriteAll(toParent[1], &ready, 1);
        close(toChild[1]);
        char byte;
        (void)!read(toChild[0], &byte, 1);
        _exit(0);
    }
    char ready = 0;
    ASSERT_TRUE(ReadAll(toParent[0], &ready, 1));
    ASSERT_EQ(ready, 'y');
    const std::vector<uint8_t> before = ObjectBytes();
    NamedMutexRefusal refusal;
    EXPECT_EQ(CreateNamedMutex(name.c_str(), &refusal), nullptr);
    EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EPROTO));
    const std::string expected = "instance mutex /dev/shm" + path + " is in use by " + (wide ? "32" : "64") +
                                 "-bit processes, this one is " + (wide ? "64" : "32") + "-bit";
    EXPECT_EQ(std::string(refusal.text).rfind(expected, 0), 0u) << refusal.text;
    EXPECT_EQ(ObjectBytes(), before);

    close(toChild[1]);
    EXPECT_EQ(ExitStatus(child), 0);
    MutexHandle mine = CreateNamedMutex(name.c_str());
    EXPECT_NE(mine, nullptr);
    CloseNamedMutex(mine);
}

// What stands under the name and is no mutex object of this user is refused with a second line
// that names it for what it is (a link as a link, not by its target), and who can remove it.
TEST_F(NamedMutex, RefusedNamesAreDescribedForWhatTheyAre) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const std::string file = "/dev/shm" + path;
    const std::string target = "/dev/shm" + path + "_target";
    const std::string nobodyId = "user nobody (uid " + std::to_string(nobody->pw_uid) + ")";
    struct Case {
        const char* what;
        std::function<void()> plant;
        std::string text;
    };
    const Case cases[] = {
        {"a directory", [&] { ASSERT_EQ(mkdir(file.c_str(), 0700), 0); },
         "instance mutex " + file + " is a directory of user root (uid 0), not a mutex object; root can remove it: rm -r " +
             file},
        {"another user's link to a file open to others",
         [&] {
             ASSERT_EQ(close(open(target.c_str(), O_CREAT | O_WRONLY, 0644)), 0);
             ASSERT_EQ(chmod(target.c_str(), 0644), 0);
             ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
             ASSERT_EQ(lchown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
         },
         "instance mutex " + file + " is a symbolic link of " + nobodyId +
             ", not a mutex object; user nobody or root can remove it: rm " + file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.plant();
        NamedMutexRefusal refusal{};
        EXPECT_EQ(CreateNamedMutex(name.c_str(), &refusal), nullptr);
        EXPECT_EQ(std::string(refusal.text), c.text);
        rmdir(file.c_str());
        unlink(file.c_str());
        unlink(target.c_str());
    }
}

// A file of root open to others, held by a process: root alone is named, once.
TEST_F(NamedMutex, RootIsNamedOnceAsWhoCanRemoveAnObject) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root as the object's owner";
    const std::string file = "/dev/shm" + path;
    int fd = open(file.c_str(), O_CREAT | O_RDWR, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fchmod(fd, 0644), 0);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);   // in use
    pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        pause();
        _exit(0);
    }
    close(fd);
    NamedMutexRefusal refusal{};
    EXPECT_EQ(CreateNamedMutex(name.c_str(), &refusal), nullptr);
    const std::string text = refusal.text;
    EXPECT_NE(text.find("once its processes have ended, or now by root: rm " + file), std::string::npos) << text;
    EXPECT_EQ(text.find("root or root"), std::string::npos) << text;
    kill(holder, SIGKILL);
    ExitStatus(holder);
}

// Another user's object: refused with its file and owner while that user's process has it,
// gone with that user's last close; one that user's killed process left is replaced (by root,
// who alone may remove it).
TEST_F(NamedMutex, AnotherUsersObjectIsRefusedWhileTheyUseItAndGoesWithThem) {
    if (geteuid() != 0) GTEST_SKIP() << "playing another user needs root";
    const passwd* nobody = getpwnam("nobody");
    if (nobody == nullptr) GTEST_SKIP() << "no user nobody";
    const uid_t otherUid = nobody->pw_uid;
    for (bool killed : {false, true}) {
        SCOPED_TRACE(killed ? "killed" : "alive");
        shm_unlink(path.c_str());
        int toParent[2];
        int toChild[2];
        ASSERT_EQ(pipe(toParent), 0);
        ASSERT_EQ(pipe(toChild), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 's': the user cannot be played here (root of a user namespace, say).
            const bool became = setgid(nobody->pw_gid) == 0 && setuid(otherUid) == 0;
            MutexHandle theirs = became ? CreateNamedMutex(name.c_str()) : nullptr;
            const char ready = !became ? 's' : theirs != nullptr ? 'y' : 'n';
            WriteAll(toParent[1], &ready, 1);
            close(toChild[1]);
            char byte;
            (void)!read(toChild[0], &byte, 1);
            CloseNamedMutex(theirs);
            _exit(0);
        }
        char ready = 0;
        ASSERT_TRUE(ReadAll(toParent[0], &ready, 1));
        if (ready == 's') {
            close(toChild[1]);
            ExitStatus(child);
            GTEST_SKIP() << "cannot become user nobody";
        }
        ASSERT_EQ(ready, 'y');
        if (killed) {
            kill(child, SIGKILL);
            EXPECT_EQ(ExitStatus(child), 128 + SIGKILL);
        } else {
            NamedMutexRefusal refusal;
            EXPECT_EQ(CreateNamedMutex(name.c_str(), &refusal), nullptr);
            EXPECT_EQ(LastErrorCode(), static_cast<uint32_t>(EACCES));
            const std::string file = "/dev/shm" + path;
            const std::string text = refusal.text;
            EXPECT_NE(text.find("instance mutex " + file + " belongs to user nobody (uid " + std::to_string(otherUid) +
                                ")"),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("user nobody or root can remove it: rm " + file), std::string::npos) << text;
            close(toChild[1]);
            EXPECT_EQ(ExitStatus(child), 0);
        }
        MutexHandle mine = CreateNamedMutex(name.c_str());
        ASSERT_NE(mine, nullptr) << LastErrorCode();
        struct stat status {};
        ASSERT_EQ(stat(("/dev/shm" + path).c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 0u);
        CloseNamedMutex(mine);
        close(toParent[0]);
        close(toParent[1]);
        close(toChild[0]);
        if (killed) close(toChild[1]);
    }
}

// The object lives while a process has it open: another process's close leaves it, the last
// close removes it, a forked child that shares the descriptor keeps it, and one a killed last
// user left is replaced by a fresh mutex.
TEST_F(NamedMutex, TheLastCloseRemovesTheObject) {
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    pid_t child = fork();
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        CloseNamedMutex(theirs);
        _exit(theirs != nullptr ? 0 : 1);
    }
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(ObjectBytes().size(), objectSize) << "another process's close removed it";
    CloseNamedMutex(mine);
    EXPECT_TRUE(ObjectBytes().empty()) << "the last close left it";

    // A child forked while the handle is open shares its lock, and so its use of the object.
    mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    int toChild[2];
    ASSERT_EQ(pipe(toChild), 0);
    child = fork();
    if (child == 0) {
        close(toChild[1]);
        char byte;
        (void)!read(toChild[0], &byte, 1);
        _exit(0);
    }
    CloseNamedMutex(mine);
    EXPECT_EQ(ObjectBytes().size(), objectSize) << "removed while a forked child still maps it";
    close(toChild[1]);
    EXPECT_EQ(ExitStatus(child), 0);

    // The last user killed while it held the mutex and had written into the shared bytes.
    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    child = fork();
    if (child == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        const bool held = theirs != nullptr && WaitNamedMutex(theirs, 0) == WaitOutcome::Acquired;
        if (held) static_cast<uint8_t*>(NamedMutexShared(theirs))[0] = 0x5A;
        const char ready = held ? 'y' : 'n';
        WriteAll(toParent[1], &ready, 1);
        pause();
        _exit(0);
    }
    char ready = 0;
    ASSERT_TRUE(ReadAll(toParent[0], &ready, 1));
    ASSERT_EQ(ready, 'y');
    kill(child, SIGKILL);
    EXPECT_EQ(ExitStatus(child), 128 + SIGKILL);
    mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired) << "not a fresh mutex";
    EXPECT_EQ(static_cast<uint8_t*>(NamedMutexShared(mine))[0], 0u);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    CloseNamedMutex(mine);
    EXPECT_TRUE(ObjectBytes().empty());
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

// Processes released at one moment go through creation, use and close of the same name over
// and over, so that creations meet last closes, and processes that die holding the mutex leave
// objects to be taken over or replaced: none is ever refused, and the mutex always excludes.
TEST_F(NamedMutex, ProcessesRacingThroughCreateUseAndCloseShareOneWorkingMutex) {
    constexpr int rounds = 10;
    constexpr int processes = 6;
    constexpr int turns = 40;
    auto* shared = static_cast<volatile int*>(
        mmap(nullptr, 2 * sizeof(int), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(static_cast<void*>(const_cast<int*>(shared)), MAP_FAILED);
    for (int round = 0; round < rounds; ++round) {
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
                for (int t = 0; t < turns; ++t) {
                    if (p == 0 && t % 8 == 0) {
                        // A user that dies holding the mutex.
                        pid_t dier = fork();
                        if (dier == 0) {
                            MutexHandle h = CreateNamedMutex(name.c_str());
                            if (h != nullptr && WaitNamedMutex(h, 5000) != WaitOutcome::TimedOut) _exit(0);
                            _exit(1);
                        }
                        if (ExitStatus(dier) != 0) _exit(4);
                        continue;
                    }
                    MutexHandle h = CreateNamedMutex(name.c_str());
                    if (h == nullptr) _exit(10 + static_cast<int>(LastErrorCode() % 100));
                    const WaitOutcome got = WaitNamedMutex(h, 5000);
                    if (got != WaitOutcome::Acquired && got != WaitOutcome::Abandoned) _exit(2);
                    if (__atomic_add_fetch(&shared[0], 1, __ATOMIC_SEQ_CST) != 1)
                        __atomic_add_fetch(&shared[1], 1, __ATOMIC_SEQ_CST);
                    usleep(100);
                    __atomic_sub_fetch(&shared[0], 1, __ATOMIC_SEQ_CST);
                    if (!ReleaseNamedMutex(h)) _exit(3);
                    CloseNamedMutex(h);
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

// A monitor's look: only while somebody holds the mutex, the label and the shared bytes as its
// users left them, and no part in the lifetime.
TEST_F(NamedMutex, AViewShowsTheSharedBytesWithoutKeepingTheObject) {
    EXPECT_EQ(OpenNamedMutexSharedView(name.c_str()), nullptr);
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    static_cast<uint8_t*>(NamedMutexShared(mine))[7] = 0x42;
    SetNamedMutexLabel(mine, 3);
    const void* view = OpenNamedMutexSharedView(name.c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(view)[7], 0x42u);
    EXPECT_EQ(NamedMutexViewLabel(view), 3u);
    CloseNamedMutex(mine);
    EXPECT_TRUE(ObjectBytes().empty()) << "the view kept the object";
    EXPECT_EQ(static_cast<const uint8_t*>(view)[7], 0x42u);
    CloseNamedMutexSharedView(view);

    // Left by a killed user: nobody holds it, so there is nothing to look at.
    pid_t child = fork();
    if (child == 0) _exit(CreateNamedMutex(name.c_str()) != nullptr ? 0 : 1);
    EXPECT_EQ(ExitStatus(child), 0);
    EXPECT_EQ(ObjectBytes().size(), objectSize);
    EXPECT_EQ(OpenNamedMutexSharedView(name.c_str()), nullptr);

    // Held by processes of the other word size: their bytes are readable all the same.
    shm_unlink(path.c_str());
    const bool wide = sizeof(void*) == 8;
    PlantObject(objectSize, ObjectHead{objectMagic, objectVersion, static_cast<uint8_t>(wide ? 4 : 8),
                                       static_cast<uint16_t>(wide ? 24 : 40), publishedMark});
    int fd = shm_open(path.c_str(), O_RDWR, 0);
    const uint8_t mark = 0x99;
    ASSERT_EQ(pwrite(fd, &mark, 1, 4096 + 9), 1);
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    view = OpenNamedMutexSharedView(name.c_str());
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(static_cast<const uint8_t*>(view)[9], 0x99u);
    CloseNamedMutexSharedView(view);
    close(fd);
}

// The label alone, read without a view: only while a live process holds the object, whichever
// process that is (this one, another, one of the other word size), never from what a killed
// one left.
TEST_F(NamedMutex, TheLabelAloneShowsOnlyWhileALiveProcessHoldsTheObject) {
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 0u) << "no object";
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    SetNamedMutexLabel(mine, 3);
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 3u) << "held by this process";
    CloseNamedMutex(mine);
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 0u) << "closed by its last user";

    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        SetNamedMutexLabel(theirs, 4);
        const char made = theirs != nullptr ? 'y' : 'n';
        WriteAll(ready[1], &made, 1);
        pause();
        _exit(0);
    }
    char made = 0;
    ASSERT_TRUE(ReadAll(ready[0], &made, 1));
    ASSERT_EQ(made, 'y');
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 4u) << "held by another process";
    kill(holder, SIGKILL);
    ExitStatus(holder);
    close(ready[0]);
    close(ready[1]);
    ASSERT_EQ(ObjectBytes().size(), objectSize);
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 0u) << "left by a killed process, its label still in it";

    shm_unlink(path.c_str());
    const bool wide = sizeof(void*) == 8;
    PlantObject(objectSize, ObjectHead{objectMagic, objectVersion, static_cast<uint8_t>(wide ? 4 : 8),
                                       static_cast<uint16_t>(wide ? 24 : 40), publishedMark});
    int fd = shm_open(path.c_str(), O_RDWR, 0);
    const uint32_t label = 5;
    ASSERT_EQ(pwrite(fd, &label, sizeof label, 3072), static_cast<ssize_t>(sizeof label));
    ASSERT_EQ(flock(fd, LOCK_SH), 0);
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 5u) << "held by a process of the other word size";
    close(fd);
    EXPECT_EQ(NamedMutexLabelOfHeld(name.c_str()), 0u) << "let go by it";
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

namespace {
// What each greedy process of the fairness test counts, in memory the processes share.
struct GreedyCounts {
    std::atomic<int> go;
    std::atomic<int> stop;
    struct {
        std::atomic<uint64_t> taken;
        std::atomic<uint64_t> longestWaitMicros;
        std::atomic<uint64_t> notTaken;
    } process[8];
};

void HoldFor(uint64_t micros) {
    const uint64_t until = NowMicros() + micros;
    while (NowMicros() < until) {
    }
}

// Processes that call again as soon as they have released (a host reading as fast as it can)
// take turns: a released mutex goes to a process that waits for it, not back to the one that
// just let it go before any waiter has woken, also when the taker tries without waiting first,
// as the driver does.
TEST_F(NamedMutex, GreedyProcessesTakeTurns) {
    constexpr int processes = 4;
    for (bool tryFirst : {false, true}) {
        SCOPED_TRACE(tryFirst ? "trying first" : "waiting at once");
        auto* counts = static_cast<GreedyCounts*>(
            mmap(nullptr, sizeof(GreedyCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(static_cast<void*>(counts), MAP_FAILED);
        new (counts) GreedyCounts{};
        MutexHandle mine = CreateNamedMutex(name.c_str());
        ASSERT_NE(mine, nullptr);
        pid_t children[processes];
        for (int p = 0; p < processes; ++p) {
            children[p] = fork();
            ASSERT_GE(children[p], 0);
            if (children[p] == 0) {
                MutexHandle theirs = CreateNamedMutex(name.c_str());
                auto& own = counts->process[p];
                while (theirs != nullptr && counts->go.load() == 0) usleep(1000);
                while (theirs != nullptr && counts->stop.load() == 0) {
                    const uint64_t start = NowMicros();
                    WaitOutcome got = tryFirst ? WaitNamedMutex(theirs, 0) : WaitOutcome::TimedOut;
                    if (got == WaitOutcome::TimedOut) got = WaitNamedMutex(theirs, 2000);
                    if (got != WaitOutcome::Acquired) {
                        own.notTaken.fetch_add(1);
                        continue;
                    }
                    const uint64_t waited = NowMicros() - start;
                    if (waited > own.longestWaitMicros.load()) own.longestWaitMicros.store(waited);
                    own.taken.fetch_add(1);
                    HoldFor(20);   // the exchange
                    ReleaseNamedMutex(theirs);
                }
                _exit(theirs != nullptr ? 0 : 1);
            }
        }
        SleepMicros(100000, ClockUser::Driver);   // every child attached
        counts->go.store(1);
        SleepMicros(500000, ClockUser::Driver);
        counts->stop.store(1);
        for (pid_t child : children) EXPECT_EQ(ExitStatus(child), 0);
        uint64_t fewest = UINT64_MAX, most = 0;
        for (int p = 0; p < processes; ++p) {
            const uint64_t taken = counts->process[p].taken.load();
            fewest = std::min(fewest, taken);
            most = std::max(most, taken);
            EXPECT_EQ(counts->process[p].notTaken.load(), 0u) << "process " << p;
            EXPECT_LT(counts->process[p].longestWaitMicros.load(), 250000u) << "process " << p;
        }
        EXPECT_GT(fewest, 100u);
        // Turn by turn they come out even; the mutex that lets the releaser take it back gives
        // ratios of 2 to 3 and more here.
        EXPECT_GE(fewest * 3, most * 2) << "fewest " << fewest << ", most " << most;
        CloseNamedMutex(mine);
        munmap(counts, sizeof(GreedyCounts));
    }
}

// A process killed while it waits leaves no place in the line: the next waiter gets the
// mutex when the owner releases it, as an ordinary acquisition.
TEST_F(NamedMutex, AWaiterThatDiedDoesNotBlockTheNext) {
    MutexHandle mine = CreateNamedMutex(name.c_str());
    ASSERT_NE(mine, nullptr);
    ASSERT_EQ(WaitNamedMutex(mine, 0), WaitOutcome::Acquired);
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        if (theirs != nullptr) WaitNamedMutex(theirs, 20000);
        _exit(0);
    }
    SleepMicros(100000, ClockUser::Driver);   // waiting by now
    kill(dead, SIGKILL);
    EXPECT_EQ(ExitStatus(dead), 128 + SIGKILL);

    int toParent[2];
    ASSERT_EQ(pipe(toParent), 0);
    pid_t next = fork();
    ASSERT_GE(next, 0);
    if (next == 0) {
        MutexHandle theirs = CreateNamedMutex(name.c_str());
        ChildReport report{-1, -1, 0, 0};
        if (theirs != nullptr) {
            const uint64_t start = NowMicros();
            report.firstOutcome = static_cast<int>(WaitNamedMutex(theirs, 5000));
            report.firstMs = ElapsedMs(start);
            if (report.firstOutcome == static_cast<int>(WaitOutcome::Acquired)) ReleaseNamedMutex(theirs);
        }
        WriteAll(toParent[1], &report, sizeof report);
        _exit(0);
    }
    SleepMicros(100000, ClockUser::Driver);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    ChildReport report{};
    ASSERT_TRUE(ReadAll(toParent[0], &report, sizeof report));
    EXPECT_EQ(report.firstOutcome, static_cast<int>(WaitOutcome::Acquired));
    EXPECT_LT(report.firstMs, 2000u);
    EXPECT_EQ(ExitStatus(next), 0);
    EXPECT_EQ(WaitNamedMutex(mine, 1000), WaitOutcome::Acquired);
    EXPECT_TRUE(ReleaseNamedMutex(mine));
    CloseNamedMutex(mine);
    close(toParent[0]);
    close(toParent[1]);
}
}
