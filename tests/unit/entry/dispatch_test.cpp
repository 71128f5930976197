// ZemMain's checks of the function number, the refusals after the end of an instance, and the
// instance mutex around the functions that use the card: held elsewhere, left by a dead owner,
// released in vain.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "entry/entry.h"
#include "platform/named_mutex.h"
#include "tests/unit/entry/instance_fixture.h"
#include "function_number.h"

// The test binary is linked with ReleaseNamedMutex wrapped: armed, the wrapper releases the
// mutex first, so that the dispatcher's own release really fails as a second release does.
namespace {
// Set by a test just before a call and cleared by the wrapper on its next use, so one setting
// spoils exactly one release.
bool releaseTwice = false;
}
// With the linker's wrap option, calls to ReleaseNamedMutex from other objects arrive at the
// __wrap_ function, while the __real_ name leads to the platform's own function. Both need C
// linkage so that the names match what the linker looks for.
extern "C" bool __real_ReleaseNamedMutex(void* mutex);
extern "C" bool __wrap_ReleaseNamedMutex(void* mutex) {
    if (releaseTwice) {
        releaseTwice = false;
        __real_ReleaseNamedMutex(mutex);
    }
    // When armed, this is the second release, and its failure is what the caller sees. Otherwise
    // it is the plain release.
    return __real_ReleaseNamedMutex(mutex);
}

namespace {
std::vector<LogLine> Lines(std::initializer_list<const char*> texts) {
    std::vector<LogLine> lines;
    for (const char* t : texts) lines.push_back({logLevelError, t});
    return lines;
}

TEST(Dispatch, AnswersNumbersWithoutAFunctionAsErrorsWithoutTouchingTheArea) {
    struct Case {
        int32_t function;
        const char* message;
    };
    // Two kinds of refusal are told apart by their message: 0, 17 and -1 lie outside the range of
    // function numbers, while 8, 9, 12, 13, 15 and 16 lie inside it but are not supported. Both
    // return resultError.
    const Case cases[] = {
        {0, "RARUR> ZemMain, unrecognized function number 0"},
        {17, "RARUR> ZemMain, unrecognized function number 17"},
        {-1, "RARUR> ZemMain, unrecognized function number -1"},
        {8, "RARUR> ZemMain, function number 8 not supported"},
        {9, "RARUR> ZemMain, function number 9 not supported"},
        {12, "RARUR> ZemMain, function number 12 not supported"},
        {13, "RARUR> ZemMain, function number 13 not supported"},
        {15, "RARUR> ZemMain, function number 15 not supported"},
        {16, "RARUR> ZemMain, function number 16 not supported"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        ClearLog();
        ResetCard();
        CallRecord call{};
        call.area = nullptr;  // any look into the area would crash
        call.function = c.function;
        call.instance = 40;
        EXPECT_EQ(ZemMain(&call), resultError);
        EXPECT_EQ(CapturedLog(), Lines({c.message}));
        EXPECT_TRUE(Card().calls.empty());
    }
}

// Reads after the end are answered with resultRefused before the mutex is requested, unlike the
// functions in the next test, which fail at the wait with resultError.
TEST(Dispatch, RefusesReadsAfterTheEndWithoutWaitingForTheMutex) {
    Instance instance(41);
    ASSERT_EQ(instance.Start(), resultDone);
    ASSERT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
    // A wait for the closed mutex would log its error: the log holds the refusal alone.
    for (int32_t function : {functionSingleRead, functionBlockRead}) {
        SCOPED_TRACE(function);
        ClearLog();
        ResetCard();
        GateRecord::ExchangeView gate{};
        gate.cr = 1;
        gate.memtype = memtypeSigned16;
        gate.bit = -1;
        gate.count = 1;
        uint8_t value[4] = {};
        gate.value = value;
        EXPECT_EQ(instance.Call(function, &gate), resultRefused);
        const std::string message = "RARUR> ZemMain, function " + std::to_string(function) + " call after shut down !";
        EXPECT_EQ(CapturedLog(), Lines({message.c_str()}));
        EXPECT_TRUE(Card().calls.empty());
    }
}

TEST(Dispatch, MutexFunctionsAfterTheEndFailUntilTheNextStart) {
    Instance instance(42);
    ASSERT_EQ(instance.Start(), resultDone);
    ASSERT_EQ(instance.Call(functionEndZem, nullptr), resultDone);
    for (int32_t function : {functionWarmStart, functionSingleParse, functionBlockParse, functionSingleWrite, functionBlockWrite}) {
        SCOPED_TRACE(function);
        ClearLog();
        ResetCard();
        WarmStartParams warm{1};
        AutoCheckGate parse;
        GateRecord::ExchangeView exchange{};
        exchange.cr = 1;
        exchange.memtype = memtypeSigned16;
        exchange.bit = -1;
        exchange.count = 1;
        uint8_t value[4] = {};
        exchange.value = value;
        // The parameter is passed as an untyped pointer, so its type must fit the function number:
        // 2 takes the warm start parameters, 3 and 4 a parse view, the writes an exchange view. A
        // function added to the list above needs its own match here.
        void* params = function == 2 ? static_cast<void*>(&warm)
                       : function <= 4 ? static_cast<void*>(&parse.view)
                                       : static_cast<void*>(&exchange);
        EXPECT_EQ(instance.Call(function, params), resultError);
        // The closed mutex is a null handle: the wait fails with EINVAL.
        EXPECT_EQ(CapturedLog(), Lines({"RARUR> ReqSem() ERROR requesting MUTEX semaphore 22"}));
        EXPECT_TRUE(Card().calls.empty());
        // A parse that ran would have set memtypeAutoCheck and switched autoCheck on, as the
        // restart below shows. The unchanged -7 and 0 prove that the function was not entered.
        EXPECT_EQ(parse.view.memtype, -7);
        EXPECT_EQ(ByValue(instance.area.autoCheck), 0);
    }

    ASSERT_EQ(instance.Start(), resultDone);
    ClearLog();
    AutoCheckGate parse;
    EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultDone);
    EXPECT_EQ(parse.view.memtype, memtypeAutoCheck);
    EXPECT_EQ(ByValue(instance.area.autoCheck), 1);
    EXPECT_TRUE(CapturedLog().empty());
}

// A child process holds the instance mutex until the parent lets it go.
class MutexHolder {
public:
    // Two pipes keep the processes in step: over held the child reports whether it got the mutex,
    // over letGo it waits for the parent. The constructor returns only after the report, so a test
    // can rely on acquired without sleeping.
    explicit MutexHolder(const std::string& name) {
        if (pipe(held) != 0 || pipe(letGo) != 0) std::abort();
        child = fork();
        if (child == 0) {
            close(held[0]);
            close(letGo[1]);  // the read below ends when the parent closes its end
            MutexHandle h = CreateNamedMutex(name.c_str());
            // A wait of 0 ms does not block, so a mutex that is already taken is reported as 'n'
            // instead of hanging the parent in its read.
            char byte = h != nullptr && WaitNamedMutex(h, 0) == WaitOutcome::Acquired ? 'y' : 'n';
            (void)!write(held[1], &byte, 1);
            (void)!read(letGo[0], &byte, 1);
            // _exit() skips the exit handlers and the flushing of output buffers that the child
            // inherited from the test process, so nothing is printed twice.
            _exit(0);
        }
        // The parent must give up its copy of the write end. Otherwise, if the child died before
        // reporting, the read below would never see the end of the pipe and would block for good.
        close(held[1]);
        close(letGo[0]);
        char byte = 0;
        acquired = read(held[0], &byte, 1) == 1 && byte == 'y';
    }
    ~MutexHolder() {
        // This has to come before waitpid(): the child sits in its read until this end is closed,
        // and waiting first would block both processes.
        close(letGo[1]);
        close(held[0]);
        int status = 0;
        waitpid(child, &status, 0);
    }
    bool acquired = false;

private:
    int held[2];
    int letGo[2];
    pid_t child = -1;
};

TEST(Dispatch, GivesUpAfterThirtyTimesTheTimeoutWhileAnotherProcessHoldsTheMutex) {
    Instance instance(43);
    ASSERT_EQ(instance.Start(1), resultDone);  // 10 ms: the wait is 300 ms
    // The holder comes after the start and is declared after the instance, so it is destroyed
    // first and the child has gone before the instance is torn down.
    MutexHolder holder(instance.MutexName());
    ASSERT_TRUE(holder.acquired);
    ClearLog();
    AutoCheckGate parse;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultError);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(waited.count(), 300);
    // The upper bound also shows that the start's timeout is in use: the default of 1000 ms would
    // mean a wait of 30 seconds.
    EXPECT_LT(waited.count(), 3000);
    // Neither the function nor a release: a release of a mutex not held would be logged.
    EXPECT_EQ(CapturedLog(), Lines({"RARUR> ReqSem() TIMEOUT requesting MUTEX semaphore"}));
    EXPECT_EQ(parse.view.memtype, -7);
    EXPECT_EQ(ByValue(instance.area.autoCheck), 0);
}

TEST(Dispatch, TakesOverTheMutexOfAnOwnerThatDiedHoldingIt) {
    Instance instance(44);
    ASSERT_EQ(instance.Start(1), resultDone);
    {
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            MutexHandle h = CreateNamedMutex(instance.MutexName().c_str());
            // The child exits without releasing the mutex, which leaves it with a dead owner. The
            // exit code only tells the parent whether the child really held it.
            _exit(h != nullptr && WaitNamedMutex(h, 0) == WaitOutcome::Acquired ? 0 : 1);
        }
        int status = 0;
        // The parent must see the child's end before it calls in, or it might meet an owner that
        // is still alive.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    ClearLog();
    // The first round takes the mutex over from the dead owner. The second shows that it was
    // released in working order afterwards, and autoCheck is cleared each time so that both rounds
    // have to set it again.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        AutoCheckGate parse;
        instance.area.autoCheck = 0;
        EXPECT_EQ(instance.Call(functionSingleParse, &parse.view), resultDone);
        EXPECT_EQ(parse.view.memtype, memtypeAutoCheck);
        EXPECT_EQ(ByValue(instance.area.autoCheck), 1);
    }
    EXPECT_TRUE(CapturedLog().empty());
}

TEST(Dispatch, AFailedReleaseIsLoggedAndTheFunctionsResultStands) {
    Instance instance(45);
    ASSERT_EQ(instance.Start(1), resultDone);
    struct Case {
        const char* text;
        int32_t result;
        const char* functionMessage;
    };
    // One function succeeds and one is refused, so the test shows that a failed release replaces
    // neither result.
    const Case cases[] = {
        {"$AUTOCHECKCOMMSTATE", resultDone, nullptr},
        {"$XYZ", resultRefused, "RARUR> SingleParse() Control gate '$XYZ' uknown"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ClearLog();
        GateRecord::ParseView gate{};
        gate.addressText = c.text;
        // The wrapper disarms itself on use, so each case has to arm it again.
        releaseTwice = true;
        EXPECT_EQ(instance.Call(functionSingleParse, &gate), c.result);
        std::vector<LogLine> expected;
        // The function's own message comes first, because the mutex is released only after the
        // function has returned.
        if (c.functionMessage != nullptr) expected.push_back({logLevelError, c.functionMessage});
        // EPERM: the mutex is no longer this thread's to release.
        expected.push_back({logLevelError, "RARUR> RelSem() ERROR releasing MUTEX semaphore 1"});
        EXPECT_EQ(CapturedLog(), expected);
    }
    // Nothing was left held: another process gets the mutex at once.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        MutexHandle h = CreateNamedMutex(instance.MutexName().c_str());
        // With a wait of 0 ms the child succeeds only if the mutex is free at that moment.
        _exit(h != nullptr && WaitNamedMutex(h, 0) == WaitOutcome::Acquired ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
}
