// The clocks the driver's counters read in production come from the vDSO: under a filter
// that kills the process at any system call but write and exit, they still answer. On a
// machine whose clock source the vDSO cannot read (such as hpet), the filter kills the child
// and this test names the clock source, as the counters would then cost a system call.
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstddef>
#include <fstream>
#include <string>
#include "platform/clock.h"
#include "platform/real_clock.h"

namespace {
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

std::string ClockSource() {
    std::ifstream file("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::string name;
    std::getline(file, name);
    return name.empty() ? "unknown" : name;
}

TEST(RealClocks, ReadWithoutSystemCall) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        AllowOnlyWriteAndExit();
        uint64_t last = 0;
        int bad = 0;
        for (int i = 0; i < 1000; ++i) {
            const uint64_t now = NowMicros();
            bad += now < last;
            last = now;
            bad += SteadyMicros() == 0;
            bad += UnixMicros() < 1600000000000000ull;   // later than 2020
        }
        syscall(__NR_exit_group, bad ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_FALSE(WIFSIGNALED(status)) << "a clock read made a system call on the clock source " << ClockSource();
    EXPECT_EQ(WEXITSTATUS(status), 0);
}
}
