// RARUR.DLL as the host meets it on Windows: loaded at run time beside TALPRO.DLL and
// CIF32DLL.DLL, called through ZemMain, its instance mutex shared with other processes.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "holder_process.h"
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "tests/support/init_file_byte_cases.h"
#include "zem_main.h"
#include "function_number.h"

namespace {

using ZemMainFunction = int32_t(ZEM_CALL*)(CallRecord*);
using SetSinkFunction = void (*)(void (*)(void*, int, const char*), void*);

// Loads the driver DLL, calls it through its exported entry point and checks return codes, filled
// records and log lines. The first case resolves the entry point into zemMain and installs
// CaptureLine as the log sink, so it has to run before the others, which RunIfLoaded fails if the
// pointer is still null. Later cases cold start an instance, make their calls and end it, clearing
// the shared logLines before the part whose messages they check. Helper processes take the
// instance's named mutex to show when the driver waits for it, takes it over and releases it.
struct LogLine {
    int level;
    std::string text;
};
std::vector<LogLine> logLines;

// The text is copied into a std::string, so a captured line does not depend on the caller's buffer
// after the sink returns. The unused first argument is the context pointer, registered as null.
void CaptureLine(void*, int level, const char* text) { logLines.push_back({level, text}); }

bool Logged(int level, const char* text) {
    for (const LogLine& line : logLines)
        if (line.level == level && line.text == text) return true;
    return false;
}

// Searching backwards from position 0 can match only at the start of the line, so this is a prefix
// test. It serves messages whose tail varies, and checks that no message of a kind appeared.
bool LoggedStarting(const char* prefix) {
    for (const LogLine& line : logLines)
        if (line.text.rfind(prefix, 0) == 0) return true;
    return false;
}

// Null until the loading case succeeds. The library is not freed afterwards, so the pointer stays
// valid for the rest of the run.
ZemMainFunction zemMain = nullptr;

// One instance with its own area, as the host allocates it. Instance numbers 55 to 57 stay
// clear of the end-to-end suite's and the comparison's, which run under the same Wine server.
struct Instance {
    // Larger than the 2642 bytes the driver reports as its area size, which a later case checks.
    alignas(8) unsigned char area[4096];
    int32_t number;
};

int32_t Call(Instance& instance, int32_t function, void* params) {
    CallRecord call{};
    call.area = instance.area;
    call.function = function;
    call.instance = instance.number;
    call.params = params;
    return zemMain(&call);
}

int32_t ColdStart(Instance& instance, int32_t startTimeout) {
    StartParams start{};
    start.startTimeout = startTimeout;
    return Call(instance, functionColdStart, &start);
}

// The gate is cleared before each call, so a memtype of 0 afterwards shows that parsing did not
// run, while a successful parse of this address gives 100.
int32_t ParseAutoCheckGate(Instance& instance, GateRecord::ParseView& gate) {
    gate = {};
    gate.addressText = "$autocheckcommstate";
    return Call(instance, functionSingleParse, &gate);
}

void LoadsWithItsImportsAndExportsZemMainAlone() {
    HMODULE driver = LoadLibraryA("RARUR.DLL");
    EXPECT(driver != nullptr);
    if (driver == nullptr) {
        std::printf("  LoadLibrary(RARUR.DLL) failed, error %lu\n", GetLastError());
        return;
    }
    zemMain = reinterpret_cast<ZemMainFunction>(GetProcAddress(driver, "ZemMain"));
    EXPECT(zemMain != nullptr);
    // A 32-bit stdcall export can carry a decorated name; the host looks up the plain one, so
    // neither decorated form may be present.
    EXPECT(GetProcAddress(driver, "ZemMain@4") == nullptr);
    EXPECT(GetProcAddress(driver, "_ZemMain@4") == nullptr);
    // GetModuleHandle does not load anything. A non-null handle means the module is already in the
    // process.
    EXPECT(GetModuleHandleA("TALPRO.DLL") != nullptr);
    EXPECT(GetModuleHandleA("CIF32DLL.DLL") != nullptr);

    auto setSink = reinterpret_cast<SetSinkFunction>(
        GetProcAddress(GetModuleHandleA("TALPRO.DLL"), "TalproSetSink"));
    EXPECT(setSink != nullptr);
    if (setSink) setSink(CaptureLine, nullptr);
}

void DriverInfoFillsTheRecordWithoutAnArea() {
    DriverInfoRecord info{};
    // Marker values in the fields the driver must leave alone; they are compared again after the
    // call. The call record has a null area, so this function has to work before any instance
    // exists.
    info.hostUnwritten[0] = 0x5A5A5A5A;
    info.hostUnwritten[1] = -7;
    CallRecord call{};
    call.function = functionDriverInfo;
    call.params = &info;
    EXPECT_EQ_INT(0, zemMain(&call));
    EXPECT_EQ_INT(70, info.firstCode);
    EXPECT(info.shortName != nullptr && std::strcmp(info.shortName, "Profibus FMS/FDL (Hilscher)") == 0);
    EXPECT(info.banner != nullptr && std::strlen(info.banner) == 236);
    EXPECT_EQ_INT(2642, info.areaSize);
    EXPECT_EQ_INT(2, info.secondCode);
    EXPECT_EQ_INT(3, info.thirdCode);
    EXPECT_EQ_INT(0x5A5A5A5A, info.hostUnwritten[0]);
    EXPECT_EQ_INT(-7, info.hostUnwritten[1]);
}

void CallGivesUpWhileAnotherProcessHoldsTheInstanceMutex() {
    static Instance instance{{}, 55};
    EXPECT_EQ_INT(0, ColdStart(instance, 1));  // 10 ms mailbox timeout: 300 ms for the mutex

    // The holder keeps the mutex for 2500 ms, far longer than the driver's 300 ms wait, so the
    // call has to time out rather than succeed late.
    Holder holder = StartHolder("SEMZEMPH55", "hold", 2500);
    EXPECT(holder.owns);
    logLines.clear();
    GateRecord::ParseView gate;
    DWORD start = GetTickCount();
    EXPECT_EQ_INT(2, ParseAutoCheckGate(instance, gate));
    DWORD waited = GetTickCount() - start;
    // The lower bound is below 300 ms because GetTickCount advances in steps of some 10 to 16 ms.
    // The upper bound shows that the call returned before the holder would have let go.
    EXPECT(waited >= 250 && waited < 2500);
    EXPECT(Logged(32, "RARUR> ReqSem() TIMEOUT requesting MUTEX semaphore"));
    EXPECT_EQ_INT(0, gate.memtype);  // the function did not run
    EXPECT_EQ_INT(0, FinishHolder(holder));

    // Once the other process has let go the call runs, and the driver lets go in turn.
    logLines.clear();
    EXPECT_EQ_INT(0, ParseAutoCheckGate(instance, gate));
    EXPECT_EQ_INT(100, gate.memtype);
    EXPECT(!LoggedStarting("RARUR> ReqSem()") && !LoggedStarting("RARUR> RelSem()"));
    // A Windows mutex can be taken again by the thread that owns it, so this thread could not
    // notice a missing release. Another process getting ownership without waiting proves that the
    // driver let go.
    Holder next = StartHolder("SEMZEMPH55", "hold", 0);
    EXPECT(next.owns);
    EXPECT_EQ_INT(0, FinishHolder(next));
    EXPECT_EQ_INT(0, Call(instance, functionEndZem, nullptr));
}

void MutexLeftByAnEndedProcessIsTakenOver() {
    static Instance instance{{}, 56};
    EXPECT_EQ_INT(0, ColdStart(instance, 1));
    // The driver is started before the holder, so the named mutex is still open in this process
    // when the holder ends without releasing it. Windows then gives ownership to the next waiter
    // and reports the mutex as abandoned; the driver must accept that as a normal acquisition,
    // with no request or release message logged.
    Holder holder = StartHolder("SEMZEMPH56", "abandon", 0);
    EXPECT(holder.owns);
    EXPECT_EQ_INT(0, FinishHolder(holder));

    logLines.clear();
    GateRecord::ParseView gate;
    EXPECT_EQ_INT(0, ParseAutoCheckGate(instance, gate));
    EXPECT_EQ_INT(100, gate.memtype);
    EXPECT(!LoggedStarting("RARUR> ReqSem()") && !LoggedStarting("RARUR> RelSem()"));
    Holder next = StartHolder("SEMZEMPH56", "hold", 0);
    EXPECT(next.owns);
    EXPECT_EQ_INT(0, FinishHolder(next));
    EXPECT_EQ_INT(0, Call(instance, functionEndZem, nullptr));
}

void EndedInstanceRefusesReadsAndFailsTheMutexFunctions() {
    static Instance instance{{}, 57};
    EXPECT_EQ_INT(0, ColdStart(instance, 1));
    EXPECT_EQ_INT(0, Call(instance, functionEndZem, nullptr));

    logLines.clear();
    GateRecord::ExchangeView read{};
    // A read after the end is turned away with 1 and its own message before the mutex matters.
    // Parsing gets as far as requesting the mutex and returns 2 with Windows error 6, an invalid
    // handle.
    EXPECT_EQ_INT(1, Call(instance, functionSingleRead, &read));
    EXPECT(Logged(32, "RARUR> ZemMain, function 5 call after shut down !"));
    GateRecord::ParseView gate;
    EXPECT_EQ_INT(2, ParseAutoCheckGate(instance, gate));
    EXPECT(Logged(32, "RARUR> ReqSem() ERROR requesting MUTEX semaphore 6"));

    // A new start makes the instance usable again.
    EXPECT_EQ_INT(0, ColdStart(instance, 1));
    EXPECT_EQ_INT(0, ParseAutoCheckGate(instance, gate));
    EXPECT_EQ_INT(0, Call(instance, functionEndZem, nullptr));
}

// The same initialization files as the Linux unit tests, with the same log and letters: the
// DLL reads the file's bytes, not what the C runtime's text mode makes of them.
void InitializationFileReadsAsOnLinux() {
    static Instance instance{{}, 58};
    const char* fileName = "RARUR58.INT";
    for (const InitFileByteCase& c : InitFileByteCases(fileName)) {
        std::printf("  case: %s\n", c.what);
        // Binary mode keeps the runtime from turning a line feed into carriage return and line
        // feed, so the file holds exactly the bytes of the case.
        FILE* file = std::fopen(fileName, "wb");
        EXPECT(file != nullptr);
        if (file == nullptr) return;
        std::fwrite(c.content.data(), 1, c.content.size(), file);
        std::fclose(file);
        logLines.clear();
        EXPECT_EQ_INT(0, ColdStart(instance, 1));
        std::vector<std::string> log;
        // Only the messages about the file are compared. The window opens with the "Opening init
        // file" line, which is kept, and closes at "Timeout set to", which is not, because the
        // flag is cleared before the line is considered.
        bool inFile = false;
        for (const LogLine& line : logLines) {
            if (line.text.rfind("RARUR> Opening init file", 0) == 0) inFile = true;
            if (line.text.rfind("RARUR> Timeout set to", 0) == 0) inFile = false;
            if (inFile) log.push_back(line.text);
        }
        // The host's sink hands lines over without their trailing line ends.
        std::vector<std::string> expected = c.log;
        for (std::string& text : expected)
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
        EXPECT(log == expected);
        if (log != expected)
            for (const std::string& text : log) std::printf("    got: \"%s\"\n", text.c_str());
        const auto* area = reinterpret_cast<const InstanceArea*>(instance.area);
        EXPECT_EQ_INT(c.card, area->cardNumber);
        // Counting the defined letters catches extra entries that the loop over the expected
        // letters would miss.
        int defined = 0;
        for (int letter = 0; letter < tableSize; ++letter)
            if (area->crByLetter[letter] != undefinedEntry) ++defined;
        EXPECT_EQ_INT(static_cast<long long>(c.letters.size()), defined);
        for (const InitFileLetter& l : c.letters) {
            // char may be signed; without the cast a letter above 0x7F would become a negative
            // index.
            const unsigned letter = static_cast<unsigned char>(l.letter);
            EXPECT_EQ_INT(l.cr, area->crByLetter[letter]);
            EXPECT_EQ_INT(l.protocol, area->protocolByCr[l.cr]);
            EXPECT_EQ_INT(l.format, area->formatByCr[l.cr]);
        }
        // The instance is ended before the next case, which cold starts the same one with a new
        // file under the same name.
        EXPECT_EQ_INT(0, Call(instance, functionEndZem, nullptr));
        std::remove(fileName);
    }
}

// A missing entry point is recorded as a failed check, so the case counts as failed instead of
// crashing on a null call or passing without having run.
void RunIfLoaded(void (*test)()) {
    if (zemMain == nullptr) {
        EXPECT(zemMain != nullptr);
        return;
    }
    test();
}

// RunCases goes through the table in order, so the loading case must stay first. The lambdas
// capture nothing, which lets them convert to the plain function pointer that TestCase holds.
const TestCase cases[] = {
    {"LoadsWithItsImportsAndExportsZemMainAlone", LoadsWithItsImportsAndExportsZemMainAlone},
    {"DriverInfoFillsTheRecordWithoutAnArea", [] { RunIfLoaded(DriverInfoFillsTheRecordWithoutAnArea); }},
    {"CallGivesUpWhileAnotherProcessHoldsTheInstanceMutex",
     [] { RunIfLoaded(CallGivesUpWhileAnotherProcessHoldsTheInstanceMutex); }},
    {"MutexLeftByAnEndedProcessIsTakenOver", [] { RunIfLoaded(MutexLeftByAnEndedProcessIsTakenOver); }},
    {"EndedInstanceRefusesReadsAndFailsTheMutexFunctions",
     [] { RunIfLoaded(EndedInstanceRefusesReadsAndFailsTheMutexFunctions); }},
    {"InitializationFileReadsAsOnLinux", [] { RunIfLoaded(InitializationFileReadsAsOnLinux); }},
};

}  // namespace

int main() { return RunCases(cases); }
