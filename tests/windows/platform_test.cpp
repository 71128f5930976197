// The Win32 platform layer on its own: the named mutex against a second process, and the clock.
#include <windows.h>

#include "check.h"
#include "holder_process.h"
#include "platform/clock.h"
#include "platform/named_mutex.h"

namespace {

void FreshMutexIsTakenAndReleasedByItsCreator() {
    char name[64];
    UniqueName(name, sizeof name, "fresh");
    MutexHandle mutex = CreateNamedMutex(name);
    EXPECT(mutex != nullptr);
    // Created not owned: the creator still has to wait for it, and gets it at once.
    EXPECT(WaitNamedMutex(mutex, 0) == WaitOutcome::Acquired);
    EXPECT(ReleaseNamedMutex(mutex));
    // A release without owning it fails and says why.
    EXPECT(!ReleaseNamedMutex(mutex));
    EXPECT_EQ_INT(ERROR_NOT_OWNER, LastErrorCode());
    CloseNamedMutex(mutex);
}

void SameNameOpensTheOneMutexOfEveryProcess() {
    char name[64];
    char otherName[64];
    UniqueName(name, sizeof name, "shared");
    UniqueName(otherName, sizeof otherName, "other");
    MutexHandle first = CreateNamedMutex(name);
    MutexHandle second = CreateNamedMutex(name);
    MutexHandle other = CreateNamedMutex(otherName);
    EXPECT(first != nullptr && second != nullptr && other != nullptr);

    Holder holder = StartHolder(name, "hold", 1500);
    EXPECT(holder.owns);
    EXPECT(WaitNamedMutex(first, 50) == WaitOutcome::TimedOut);
    EXPECT(WaitNamedMutex(second, 50) == WaitOutcome::TimedOut);
    EXPECT(WaitNamedMutex(other, 0) == WaitOutcome::Acquired);
    EXPECT(ReleaseNamedMutex(other));
    EXPECT_EQ_INT(0, FinishHolder(holder));

    CloseNamedMutex(first);
    CloseNamedMutex(second);
    CloseNamedMutex(other);
}

void WaitTimesOutWhileHeldAndSucceedsOnceReleased() {
    char name[64];
    UniqueName(name, sizeof name, "timeout");
    MutexHandle mutex = CreateNamedMutex(name);
    Holder holder = StartHolder(name, "hold", 800);
    EXPECT(holder.owns);

    uint64_t start = NowMicros();
    EXPECT(WaitNamedMutex(mutex, 200) == WaitOutcome::TimedOut);
    uint64_t timedOutAfter = NowMicros() - start;
    EXPECT(timedOutAfter >= 180000 && timedOutAfter < 800000);

    EXPECT(WaitNamedMutex(mutex, 10000) == WaitOutcome::Acquired);
    EXPECT(NowMicros() - start < 10000000);
    EXPECT(ReleaseNamedMutex(mutex));
    EXPECT_EQ_INT(0, FinishHolder(holder));
    CloseNamedMutex(mutex);
}

void OwnerThatEndsWithoutReleaseLeavesItAbandoned() {
    char name[64];
    UniqueName(name, sizeof name, "abandoned");
    MutexHandle mutex = CreateNamedMutex(name);
    Holder holder = StartHolder(name, "abandon", 0);
    EXPECT(holder.owns);
    EXPECT_EQ_INT(0, FinishHolder(holder));

    // The next waiter takes it over and owns it: it can release it, and the one after that
    // finds an ordinary mutex again, in this process and in another.
    EXPECT(WaitNamedMutex(mutex, 1000) == WaitOutcome::Abandoned);
    EXPECT(ReleaseNamedMutex(mutex));
    EXPECT(WaitNamedMutex(mutex, 0) == WaitOutcome::Acquired);
    EXPECT(ReleaseNamedMutex(mutex));
    Holder next = StartHolder(name, "hold", 0);
    EXPECT(next.owns);
    EXPECT_EQ_INT(0, FinishHolder(next));
    CloseNamedMutex(mutex);
}

void WaitOnNoMutexOrAClosedOneFails() {
    SetLastError(0);
    EXPECT(WaitNamedMutex(nullptr, 10) == WaitOutcome::Failed);
    EXPECT_EQ_INT(ERROR_INVALID_HANDLE, LastErrorCode());
    EXPECT(!ReleaseNamedMutex(nullptr));

    char name[64];
    UniqueName(name, sizeof name, "closed");
    MutexHandle mutex = CreateNamedMutex(name);
    CloseNamedMutex(mutex);
    SetLastError(0);
    EXPECT(WaitNamedMutex(mutex, 10) == WaitOutcome::Failed);
    EXPECT_EQ_INT(ERROR_INVALID_HANDLE, LastErrorCode());
}

// Two handles of one name share the same bytes beside the mutex, zeroed when first created; a
// handle the platform did not give out has none.
void SharedBytesAreOneForEveryHandleOfTheName() {
    char name[64];
    UniqueName(name, sizeof name, "bytes");
    MutexHandle first = CreateNamedMutex(name);
    MutexHandle second = CreateNamedMutex(name);
    auto* a = static_cast<volatile unsigned char*>(NamedMutexShared(first));
    auto* b = static_cast<volatile unsigned char*>(NamedMutexShared(second));
    EXPECT(a != nullptr && b != nullptr);
    if (a != nullptr && b != nullptr) {
        EXPECT_EQ_INT(0, a[namedMutexSharedBytes - 1]);
        a[namedMutexSharedBytes - 1] = 0x5A;
        EXPECT_EQ_INT(0x5A, b[namedMutexSharedBytes - 1]);
    }
    HANDLE hostEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT(NamedMutexShared(hostEvent) == nullptr);
    CloseHandle(hostEvent);
    CloseNamedMutex(first);
    CloseNamedMutex(second);
}

void CloseLeavesAHandleItDidNotGiveOutOpen() {
    // What an area that was never started may hold: here one of the host's own handles.
    HANDLE hostEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT(hostEvent != nullptr);
    CloseNamedMutex(hostEvent);
    EXPECT_EQ_INT(ERROR_INVALID_HANDLE, LastErrorCode());
    DWORD flags = 0;
    EXPECT(GetHandleInformation(hostEvent, &flags) != 0);
    EXPECT(SetEvent(hostEvent) != 0);
    CloseHandle(hostEvent);
}

void NameTheSystemRefusesGivesNoHandle() {
    // A backslash makes the name a path into a namespace that does not exist.
    SetLastError(0);
    MutexHandle mutex = CreateNamedMutex("NoSuchNamespace\\SEMZEMPH01");
    EXPECT(mutex == nullptr);
    EXPECT(LastErrorCode() != 0);
}

// A monitor's look at the shared bytes: only while the mutex has a user, read-only, and gone
// with the mutex's last user even while the view is open; a new mutex then starts zeroed.
void ViewShowsTheSharedBytesOnlyWhileTheMutexHasAUser() {
    char name[64];
    UniqueName(name, sizeof name, "view");
    EXPECT(OpenNamedMutexSharedView(name) == nullptr);
    MutexHandle mutex = CreateNamedMutex(name);
    EXPECT(mutex != nullptr);
    if (mutex == nullptr) return;
    static_cast<volatile unsigned char*>(NamedMutexShared(mutex))[7] = 0x42;
    SetNamedMutexLabel(mutex, 3);
    const void* view = OpenNamedMutexSharedView(name);
    EXPECT(view != nullptr);
    if (view == nullptr) return;
    EXPECT_EQ_INT(0x42, static_cast<const volatile unsigned char*>(view)[7]);
    EXPECT_EQ_INT(3, NamedMutexViewLabel(view));
    CloseNamedMutex(mutex);
    EXPECT(OpenNamedMutexSharedView(name) == nullptr);
    MutexHandle again = CreateNamedMutex(name);
    EXPECT(again != nullptr);
    if (again != nullptr) EXPECT_EQ_INT(0, static_cast<volatile unsigned char*>(NamedMutexShared(again))[7]);
    CloseNamedMutex(again);
    CloseNamedMutexSharedView(view);
}

void SleepRoundsUpToWholeMilliseconds() {
    struct Case {
        uint64_t micros;
        uint64_t atLeast;
    };
    const Case cases[] = {{1, 1000}, {20500, 21000}, {30000, 30000}};
    for (const Case& c : cases) {
        uint64_t start = NowMicros();
        SleepMicros(c.micros, ClockUser::Driver);
        uint64_t slept = NowMicros() - start;
        if (slept < c.atLeast || slept > c.atLeast + 500000) {
            std::printf("  SleepMicros(%llu) slept %llu us\n", static_cast<unsigned long long>(c.micros),
                        static_cast<unsigned long long>(slept));
        }
        EXPECT(slept >= c.atLeast && slept <= c.atLeast + 500000);
    }
}

void NowCountsMicrosecondsOfRealTime() {
    // Longer than a second, so that whole seconds and their remainder are both counted.
    uint64_t before = NowMicros();
    Sleep(1100);
    uint64_t after = NowMicros();
    EXPECT(after - before >= 1099000 && after - before < 1600000);
    EXPECT(NowMicros() >= after);
}

const TestCase cases[] = {
    {"FreshMutexIsTakenAndReleasedByItsCreator", FreshMutexIsTakenAndReleasedByItsCreator},
    {"SameNameOpensTheOneMutexOfEveryProcess", SameNameOpensTheOneMutexOfEveryProcess},
    {"WaitTimesOutWhileHeldAndSucceedsOnceReleased", WaitTimesOutWhileHeldAndSucceedsOnceReleased},
    {"OwnerThatEndsWithoutReleaseLeavesItAbandoned", OwnerThatEndsWithoutReleaseLeavesItAbandoned},
    {"WaitOnNoMutexOrAClosedOneFails", WaitOnNoMutexOrAClosedOneFails},
    {"SharedBytesAreOneForEveryHandleOfTheName", SharedBytesAreOneForEveryHandleOfTheName},
    {"CloseLeavesAHandleItDidNotGiveOutOpen", CloseLeavesAHandleItDidNotGiveOutOpen},
    {"NameTheSystemRefusesGivesNoHandle", NameTheSystemRefusesGivesNoHandle},
    {"ViewShowsTheSharedBytesOnlyWhileTheMutexHasAUser", ViewShowsTheSharedBytesOnlyWhileTheMutexHasAUser},
    {"SleepRoundsUpToWholeMilliseconds", SleepRoundsUpToWholeMilliseconds},
    {"NowCountsMicrosecondsOfRealTime", NowCountsMicrosecondsOfRealTime},
};

}  // namespace

int main() { return RunCases(cases); }
