// A process killed while it holds the instance mutex and waits for a slow reply: the next
// process of the instance, even with the dead one's request number as its own next number,
// reads the values of its own gates and never the dead process's.
#include <signal.h>
#include <chrono>
#include <thread>
#include <vector>
#include "sim/control.h"
#include "tests/crossproc/crossproc_fixture.h"
#include "tests/support/log_capture.h"
#include "function_number.h"

namespace crossproc {
namespace {

// 30 to 32 on x86-64, 35 to 37 on i686: one per case.
constexpr int32_t instanceBase = sizeof(void*) == 8 ? 30 : 35;

const char* const plant = R"(
[[station]]
cr = 1
reconnect_ms = 0
  [[station.object]]
  index = 20
  value = 4660
  [[station.object]]
  index = 21
  value = 22136
  [[station.object]]
  index = 22
  value = 1
)";

struct Case {
    const char* what;
    int32_t instanceOffset;
    bool replyArrivesFirst;   // the dead process's reply is in the mailbox before the next one starts
    bool stationDelivers;     // the station delivers it in spite of the abort
    std::vector<std::string> log;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class DeadOwner : public SharedCardInstance, public ::testing::WithParamInterface<Case> {};

TEST_P(DeadOwner, NextProcessReadsOnlyItsOwnValues) {
    const Case& c = GetParam();
    Prepare(instanceBase + c.instanceOffset, plant);
    Host next;
    next.instance = instance;
    ASSERT_EQ(next.Start(200), resultDone);   // 2 s: the gets outlast the slow replies
    Gate own, boardGate;
    ASSERT_TRUE(own.Parse(next, "A602100"));
    ASSERT_TRUE(boardGate.Parse(next, "A602200"));
    ASSERT_EQ(next.Call(functionSingleRead, &boardGate.view), resultDone);   // brings the board up: request 0

    // The dead process's read of index 20 is answered 1.5 s after its put.
    cifsim::FaultSpec slow;
    slow.kind = cifsim::FaultKind::LateReply;
    slow.span = cifsim::FaultSpan::Count;
    slow.index = 20;
    slow.delayMs = 1500;
    ASSERT_TRUE(cifsim::AddFault(card, slow));
    if (c.stationDelivers) ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::DeliverAfterAbort}));

    pid_t doomed = fork();
    ASSERT_GE(doomed, 0);
    if (doomed == 0) {
        Host host;
        host.instance = instance;
        Gate theirs;
        if (host.Start(200) != resultDone || !theirs.Parse(host, "A602000")) _exit(1);
        host.Call(functionSingleRead, &theirs.view);   // killed while it waits
        _exit(2);
    }
    // Its read is put once the card holds a reply for it.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (cifsim::QueuedReplies(card) == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(cifsim::QueuedReplies(card), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    kill(doomed, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(doomed, &status, 0), doomed);
    ASSERT_TRUE(WIFSIGNALED(status));

    if (c.replyArrivesFirst) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1600));
    } else {
        // This process's own reply comes later than the dead one's, with the same number.
        slow.index = 21;
        ASSERT_TRUE(cifsim::AddFault(card, slow));
    }
    // The dead process counted from 0 too: its request carried number 0. This process's next
    // request would carry it as well.
    next.area.msgCounter = 0;
    ClearLog();
    std::memset(own.value, 0xEE, sizeof own.value);
    ASSERT_EQ(next.Call(functionSingleRead, &own.view), resultDone);
    EXPECT_EQ(own.Word(), 22136);
    EXPECT_EQ(CapturedTexts(), c.log);
    // And every exchange after it is in step.
    ClearLog();
    for (int i = 0; i < 3; ++i) {
        std::memset(own.value, 0xEE, sizeof own.value);
        ASSERT_EQ(next.Call(functionSingleRead, &own.view), resultDone);
        EXPECT_EQ(own.Word(), 22136);
    }
    EXPECT_TRUE(CapturedTexts().empty());
    EXPECT_EQ(cifsim::QueuedReplies(card), 0);
    next.Call(functionEndZem, nullptr);
}

const std::vector<Case>& DeadOwnerCases() {
    static const std::vector<Case> cases = {
        {"ReplyAlreadyInTheMailbox", 0, true, false,
         {"RARUR> Previous user of the instance ended waiting for reply 0 on CR1, 1 message(s) emptied from the mail box"}},
        {"ReplyOnItsWayStationCancels", 1, false, false,
         {"RARUR> Previous user of the instance ended waiting for reply 0 on CR1, 0 message(s) emptied from the mail box",
          "RARUR> Abort sent !"}},
        {"ReplyOnItsWayStationDelivers", 2, false, true,
         {"RARUR> Previous user of the instance ended waiting for reply 0 on CR1, 0 message(s) emptied from the mail box",
          "RARUR> Abort sent !", "RARUR> Late reply from CIF to an earlier request dropped, number=0 f=0"}},
    };
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Cases, DeadOwner, ::testing::ValuesIn(DeadOwnerCases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.what); });

}  // namespace
}  // namespace crossproc
