// The scan's hot path: functions 2 to 7 and 10 allocate nothing, and an uncontended instance
// mutex costs no system call. The card here is the allocation-free echo station.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>
#include "codes.h"
#include "instance_area.h"
#include "tests/support/echo_station.h"
#include "tests/support/scratch_dir.h"
#include "zem_main.h"
#include "tests/support/zem_call.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);
extern "C" void __libc_free(void*);

namespace {
bool counting = false;
long allocations = 0;
}

extern "C" void* malloc(size_t n) {
    if (counting) ++allocations;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t m) {
    if (counting) ++allocations;
    return __libc_calloc(n, m);
}
extern "C" void* realloc(void* p, size_t n) {
    if (counting) ++allocations;
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) { __libc_free(p); }
void* operator new(size_t n) {
    if (void* p = malloc(n ? n : 1)) return p;
    std::abort();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

namespace {
// The mutex's shared-memory object is machine-wide and tagged with its layout, so the 32- and
// 64-bit builds take instances of their own.
constexpr int instance = sizeof(void*) == 8 ? 91 : 95;

struct Gate {
    const char* text;
    int function;  // functionSingleParse or functionBlockParse
    int hostTypeOrSize;
};

const Gate gates[] = {
    {"A301005", functionSingleParse, hostTypeInt16a},  {"A6010057", functionSingleParse, hostTypeDigital}, {"A401000", functionSingleParse, hostTypeInt32a},
    {"A801000", functionSingleParse, hostTypeFloat},   {"AS0200040", functionSingleParse, hostTypeString}, {"A101000", functionSingleParse, hostTypeDigital},
    {"C801000", functionSingleParse, hostTypeFloat},   {"C301000", functionSingleParse, hostTypeInt16a},   {"$01commstate", functionSingleParse, 0},
    {"$AUTOCHECKCOMMSTATE", functionSingleParse, 0},   {"AO00_SPEED", functionSingleParse, hostTypeInt16a}, {"A301000", functionBlockParse, 10},
    {"B201001", functionBlockParse, 128},             {"A2010000", functionBlockParse, 8},               {"A6010000", functionBlockParse, 16},
    {"C801000", functionBlockParse, 20},              {"B401000", functionBlockParse, 32},
};

// The cases share their instance number and ctest runs them side by side: each holds this lock
// for its length, since a case that met another's mutex would count that one's system calls
// as its own. In /dev/shm, which each suite run has to itself.
class CaseLock {
public:
    CaseLock() : fd(open("/dev/shm/rarur-hotpath.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        if (fd < 0 || flock(fd, LOCK_EX) != 0) std::abort();
    }
    ~CaseLock() { close(fd); }
    CaseLock(const CaseLock&) = delete;
    CaseLock& operator=(const CaseLock&) = delete;

private:
    int fd;
};

class HotPath : public ::testing::Test {
protected:
    CaseLock lock;
    InstanceArea area{};
    ScratchDir dir;

    void SetUp() override {
        char name[16];
        std::snprintf(name, sizeof name, "RARUR%02d.INT", instance);
        dir.Write(name, "CARD=0\nSWAP=0\nCONVERT=1\nA = 1, 7, N, 0, 0\nB = 2, 7, P, 0\nC = 3, 2, S, 0, 1\n");
        StartParams start{};
        start.startTimeout = 10;
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
    }

    void TearDown() override {
        Call(functionEndZem, nullptr);
        UnlinkInstanceMutex(instance);
    }

    int32_t Call(int function, void* params) { return CallZem(area, instance, function, params); }

    // Parses every gate, then reads and writes each twice over, as a host's scan does.
    void RunScan() {
        for (const Gate& g : gates) {
            GateRecord::ParseView parse{};
            parse.addressText = g.text;
            parse.hostType = g.hostTypeOrSize;
            parse.blockSize = g.hostTypeOrSize;
            ASSERT_EQ(Call(g.function, &parse), resultDone) << g.text;
            alignas(8) uint8_t value[512] = {};
            GateRecord::ExchangeView x{};
            x.cr = parse.cr;
            x.memtype = parse.memtype;
            x.objAddr = parse.objAddr;
            x.bit = parse.bit;
            x.count = g.function == functionBlockParse ? g.hostTypeOrSize : 1;
            x.value = value;
            for (int round = 0; round < 2; ++round) {
                EXPECT_EQ(Call(g.function == functionBlockParse ? functionBlockRead : functionSingleRead, &x), resultDone) << g.text;
                EXPECT_EQ(Call(g.function == functionBlockParse ? functionBlockWrite : functionSingleWrite, &x), resultDone) << g.text;
            }
        }
        WarmStartParams warm{1};
        EXPECT_EQ(Call(functionWarmStart, &warm), resultDone);
    }
};

TEST_F(HotPath, ParseReadWriteAndWarmStartAllocateNothing) {
    RunScan();  // the first pass brings the board up, which may log through stdio once
    counting = true;
    allocations = 0;
    RunScan();
    counting = false;
    EXPECT_EQ(allocations, 0);
    EXPECT_GT(EchoCounters().puts, 0u);
}

// Allows only write and exit_group; any other system call kills the process.
void AllowOnlyWriteAndExit() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_exit_group, 2, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_write, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
    syscall(__NR_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program);
}

// A read that goes to the station passes every hook of the counters: they are kept in the
// instance's shared bytes with plain stores and the clock of the clock seam.
TEST_F(HotPath, CountedReadsMakeNoSystemCall) {
    GateRecord::ParseView parse{};
    parse.addressText = "A301005";
    parse.hostType = hostTypeInt16a;
    ASSERT_EQ(Call(functionSingleParse, &parse), resultDone);
    alignas(8) uint8_t value[8] = {};
    GateRecord::ExchangeView x{};
    x.memtype = parse.memtype;
    x.objAddr = parse.objAddr;
    x.cr = parse.cr;
    x.bit = -1;
    x.count = 1;
    x.value = value;
    ASSERT_EQ(Call(functionSingleRead, &x), resultDone);   // brings the board up
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AllowOnlyWriteAndExit();
        int bad = 0;
        for (int i = 0; i < 1000; ++i) bad += Call(functionSingleRead, &x) != resultDone;
        syscall(__NR_exit_group, bad ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status)
                                      << ": a system call was made in a counted read";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(HotPath, UncontendedInstanceMutexMakesNoSystemCall) {
    GateRecord::ParseView parse{};
    parse.addressText = "$01commstate";
    ASSERT_EQ(Call(functionSingleParse, &parse), resultDone);
    uint8_t value[4] = {};
    GateRecord::ExchangeView x{};
    x.memtype = parse.memtype;
    x.objAddr = parse.objAddr;
    x.cr = parse.cr;
    x.bit = -1;
    x.count = 1;
    x.value = value;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AllowOnlyWriteAndExit();
        int bad = 0;
        for (int i = 0; i < 1000; ++i) bad += Call(functionSingleRead, &x) != resultDone;
        syscall(__NR_exit_group, bad ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "killed by signal " << WTERMSIG(status)
                                      << ": a system call was made while taking or releasing the mutex";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
}
