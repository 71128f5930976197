// Every fault the simulated card can inject, met by every operation that can meet it, through
// ZemMain: the result, the operation's first and last messages, the host's buffer untouched on
// failure, and the next operation on a healthy station done with the right value.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "sim/control.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_clock.h"
#include "zem_main.h"
#include "tests/support/scratch_dir.h"
#include "tests/support/zem_call.h"

namespace {

// Differs between 64-bit and 32-bit builds, so the two use different configuration files,
// RARUR26.INT and RARUR28.INT, and different mutexes.
constexpr int32_t instance = sizeof(void*) == 8 ? 26 : 28;
constexpr unsigned short card = 1;
constexpr uint8_t cr = 1;
// Includes the abort, so a fault set up with this mask also hits the abort that follows a failed
// request.
constexpr uint8_t allServices = cifsim::serviceRead | cifsim::serviceWrite | cifsim::serviceLookup | cifsim::serviceAbort;

enum class Op { SingleRead, BlockRead, SingleWrite, BlockWrite, Lookup, WarmStart, AutoCheck };
// Indexed by the value of Op: a new operation must be added to both lists at the same place.
const char* const opNames[] = {"SingleRead", "BlockRead", "SingleWrite", "BlockWrite", "Lookup", "WarmStart", "AutoCheck"};

// A fault under the name by which the cases refer to it. The flags decide how Begin prepares the
// instance for it.
struct Fault {
    const char* name;
    cifsim::FaultSpec injected;
    bool atBringUp = false;   // met by the board's bring-up: the board is not up before the operation
    bool delivers = false;    // the station delivers replies after an abort
};

// A fault on the messages of each service. It has to last through all tries of a read, since the
// cases expect the last of them to fail as well.
cifsim::FaultSpec Message(cifsim::FaultKind kind) {
    cifsim::FaultSpec f;
    f.kind = kind;
    f.services = allServices;
    return f;
}
// A reply that arrives but reports a failure: code is what the log shows as msg.f, and detail
// holds the bytes that go with it.
cifsim::FaultSpec Negative(uint8_t code, std::vector<uint8_t> detail) {
    cifsim::FaultSpec f = Message(cifsim::FaultKind::ReplyFault);
    f.code = code;
    f.detail = std::move(detail);
    return f;
}
cifsim::FaultSpec Late(uint32_t ms) {
    cifsim::FaultSpec f = Message(cifsim::FaultKind::LateReply);
    f.delayMs = ms;
    return f;
}

// The put itself fails in the library. With the abort in the mask, a warm start fails too, with rc
// = -14 on its abort.
cifsim::FaultSpec PutFails() {
    cifsim::FaultSpec f = cifsim::CallFault(cifsim::FaultKind::PutFails, -14, cifsim::FaultSpan::Permanent);
    f.services = allServices;
    return f;
}

// One operation meeting one fault. Only the first and last messages are compared, so the number of
// lines between them, such as those of the repeated reads, is left open.
struct Case {
    const char* fault;
    Op op;
    int32_t result;
    const char* first;   // the operation's first message, "" for none
    const char* last;    // its last message
};

std::vector<Fault> Faults() {
    using K = cifsim::FaultKind;
    // The two late-reply entries inject the same fault and differ only in whether the station
    // still delivers after the abort. Code 200 has no name in the log, which tests the path for an
    // unknown code. The last three hit calls of the bring-up, so their flag keeps the board down
    // until the operation runs.
    return {
        {"remote-error", Negative(ALI_REMOTE_ERROR, {6, 2, 0, 0})},
        {"initializing", Negative(65, {})},
        {"abort", Negative(66, {1, 0, 2, 3, 1, 9})},
        {"connection", Negative(ALI_CNT_ERROR, {2})},
        {"unknown-fault", Negative(200, {})},
        {"no-reply", Message(K::NoReply)},
        {"late-reply", Late(300)},
        {"late-reply-delivered", Late(300), false, true},
        {"wrong-number", Message(K::WrongNumber)},
        {"put-fails", PutFails()},
        {"get-fails", cifsim::CallFault(K::GetFails, -33, cifsim::FaultSpan::Permanent)},
        {"task-state-fails", cifsim::CallFault(K::TaskStateFails, -9, cifsim::FaultSpan::Permanent)},
        {"open-fails", cifsim::CallFault(K::OpenFails, -7, cifsim::FaultSpan::Permanent), true},
        {"reset-fails", cifsim::CallFault(K::ResetFails, -20, cifsim::FaultSpan::Permanent), true},
        {"info-fails", cifsim::CallFault(K::InfoFails, -3, cifsim::FaultSpan::Permanent), true},
    };
}

// Tries are counted from 0, so this is the tenth. The texts are compared letter by letter; their
// spelling has to stay as the program logs it.
const char* const retry9 = "RarUR> Fail to send req retry 9";
const char* const readFields = "RARUR>...CR=1 ObjIdx=10 SubIdx=0 Type=6 Srv=130";
// The closing line of a failed lookup is the same for each fault in the table; only the first
// message tells the faults apart.
const char* const lookupRefused = "RARUR> Parse() obj 'SPEED', subIdx 00h failed (2)";
const char* const warmSent = "RARUR: WarmStart() Sedning abort to station 1";

std::vector<Case> Cases() {
    using O = Op;
    // A lookup ends with 1 in each row, because the gate is refused whatever went wrong. Reads and
    // writes end with 2, except that a connection still initializing gives 1. A warm start ends
    // with 0 even when its abort fails, and with 2 only if the task state cannot be read or the
    // board does not come up. Its abort failures print the code in hex: 129 is x81 and 200 is xc8.
    return {
        // Negative replies: a read tries ten times, a write once, a lookup refuses its gate.
        {"remote-error", O::SingleRead, 2, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)", retry9},
        {"remote-error", O::BlockRead, 2, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)", retry9},
        {"remote-error", O::SingleWrite, 2, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
         "RARUR>...CR=1 ObjIdx=10 SubIdx=0 Type=6 Srv=131"},
        {"remote-error", O::BlockWrite, 2, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)",
         "RARUR>...CR=1 ObjIdx=30 SubIdx=0 Type=6 Srv=131"},
        {"remote-error", O::Lookup, 1, "RARUR> Error in send request msg.f=129 (ALI_REMOTE_ERROR)", lookupRefused},
        {"remote-error", O::WarmStart, 0, warmSent, "RARUR> CIF error in send abort failure code is=x81"},
        {"initializing", O::SingleRead, 1, "RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)", retry9},
        {"initializing", O::SingleWrite, 1, "RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)",
         "RARUR>...CR=1 ObjIdx=10 SubIdx=0 Type=6 Srv=131"},
        {"initializing", O::Lookup, 1, "RARUR> Error in send request msg.f=65 (ALI_CNT_INITIALIZING)", lookupRefused},
        {"abort", O::BlockRead, 2, "RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)", retry9},
        {"abort", O::Lookup, 1, "RARUR> Error in send request msg.f=66 (ALI_CNT_ABORT)", lookupRefused},
        {"connection", O::SingleRead, 2, "RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)", retry9},
        {"connection", O::BlockWrite, 2, "RARUR> Error in send request msg.f=128 (ALI_CNT_ERROR)",
         "RARUR>...CR=1 ObjIdx=30 SubIdx=0 Type=6 Srv=131"},
        {"unknown-fault", O::SingleRead, 2, "RARUR> Error in send request msg.f=200", retry9},
        {"unknown-fault", O::WarmStart, 0, warmSent, "RARUR> CIF error in send abort failure code is=xc8"},
        // No reply, a late one (cancelled by the abort or delivered after it), a wrong number.
        {"no-reply", O::SingleRead, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", retry9},
        {"no-reply", O::SingleWrite, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
         "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"no-reply", O::BlockRead, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", retry9},
        {"no-reply", O::BlockWrite, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
         "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"no-reply", O::Lookup, 1, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", lookupRefused},
        {"no-reply", O::WarmStart, 0, warmSent, "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"late-reply", O::SingleRead, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", retry9},
        {"late-reply", O::BlockWrite, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
         "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"late-reply", O::Lookup, 1, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", lookupRefused},
        {"late-reply", O::WarmStart, 0, warmSent, "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"late-reply-delivered", O::SingleRead, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", retry9},
        {"late-reply-delivered", O::SingleWrite, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)",
         "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"late-reply-delivered", O::BlockRead, 2, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", retry9},
        {"late-reply-delivered", O::Lookup, 1, "RARUR> DevGetMsg failed in send request rc=-18 (DRV_DEV_GET_TIMEOUT)", lookupRefused},
        {"wrong-number", O::SingleRead, 2, "RARUR>Reply ID from CIF does not match request ID, aborting CR!", retry9},
        // The abort's confirmation comes with a wrong number too: it is not taken as the confirmation.
        {"wrong-number", O::SingleWrite, 2, "RARUR>Reply ID from CIF does not match request ID, aborting CR!",
         "RARUR> DevGetMsg failed in send abort rc=-18"},
        {"wrong-number", O::BlockRead, 2, "RARUR>Reply ID from CIF does not match request ID, aborting CR!", retry9},
        {"wrong-number", O::Lookup, 1, "RARUR> Reply ID from CIF <> request ID, aborting CR!", lookupRefused},
        // Failing library calls.
        {"put-fails", O::SingleRead, 2, "RARUR> DevPutMsg in send request failed rc = -14", retry9},
        {"put-fails", O::BlockWrite, 2, "RARUR> DevPutMsg in send request failed rc = -14",
         "RARUR> CR=1  Index=30  SubIndex=0 Type=6 Service=131"},
        {"put-fails", O::Lookup, 1, "RARUR> DevPutMsg in send request failed rc = -14", lookupRefused},
        {"put-fails", O::WarmStart, 0, warmSent, "RARUR> DevPutMsg in send abort failed rc = -14"},
        {"get-fails", O::SingleRead, 2, "RARUR> DevGetMsg failed in send request rc=-33", retry9},
        {"get-fails", O::SingleWrite, 2, "RARUR> DevGetMsg failed in send request rc=-33",
         "RARUR> DevGetMsg failed in send request rc=-33"},
        {"get-fails", O::Lookup, 1, "RARUR> DevGetMsg failed in send request rc=-33", lookupRefused},
        {"get-fails", O::WarmStart, 0, "RARUR> Error in WarmStart when emptying mail box(DevGetMsg), ret=-33",
         "RARUR> DevGetMsg failed in send abort rc=-33"},
        {"task-state-fails", O::AutoCheck, 2, "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9",
         "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9"},
        {"task-state-fails", O::WarmStart, 2, "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9",
         "RARUR> DevGetTaskState failed in AutoCheckCommState rc = -9"},
        // The board's bring-up, met by the first operation that needs the card.
        {"open-fails", O::SingleRead, 2, "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7",
         "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7"},
        {"open-fails", O::BlockWrite, 2, "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7",
         "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7"},
        {"open-fails", O::WarmStart, 2, "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7",
         "RARUR> Error trying to open device driver (DevOpenDriver) rc=-7"},
        {"reset-fails", O::BlockRead, 2, "RARUR> Error trying to reset board (DevReset) for card 1, rc=-20",
         "RARUR> Error trying to reset board (DevReset) for card 1, rc=-20"},
        {"info-fails", O::SingleWrite, 2, "================================================",
         "RARUR> Error trying to get version information (DevGetInfo) rc=-3"},
    };
}

// One station with an object for each kind of gate: index 10 for the single gate, index 30 for the
// block and the named index 40 for the lookup. The value 0x1234 at index 10 is what the closing
// read of each case expects.
cifsim::Plant MatrixPlant() {
    cifsim::StationSpec fms;
    fms.cr = cr;
    fms.reconnectMs = 0;
    // Four words of two bytes each, high byte first; the block gate asks for all four.
    cifsim::ObjectSpec words{.index = 30, .objectCode = cifsim::objectArray, .dataType = cifsim::typeUint16,
                             .elements = 4, .bytes = {0, 1, 0, 2, 0, 3, 0, 4}};
    fms.objects = {{.index = 10, .dataType = cifsim::typeUint16, .bytes = {0x12, 0x34}},
                   {.index = 40, .name = "SPEED", .dataType = cifsim::typeUint16, .bytes = {0x01, 0xF4}}, words};
    cifsim::Plant plant;
    plant.stations = {fms};
    return plant;
}

// The exchange view together with the host's buffer it points into. A plain copy keeps the pointer
// to the source's buffer, so view.value has to be set again after copying.
struct HostGate {
    GateRecord::ExchangeView view{};
    alignas(4) uint8_t value[16] = {};
};

class FaultMatrix : public ::testing::Test {
protected:
    InstanceArea area{};
    ScratchDir dir;

    void SetUp() override {
        // Written before the first cold start, under the name that belongs to the instance. The
        // card number and the station number of letter A must agree with the constants card and
        // cr.
        dir.Write(FileName(), "CARD=1\nA = 1, 7, N, 0, 0\n");
    }
    void TearDown() override {
        // Ends the instance only if it was started and not ended yet, as a test may have stopped
        // before its cold start. This comes first, while the mutex and the card still exist.
        if (area.shutDown == 0 && area.mutex != nullptr) Call(functionEndZem, nullptr);
        UnlinkMutex();
        cifsim::ResetCards();
    }
    // The number has two digits, so instance 26 gives RARUR26.INT.
    static std::string FileName() {
        char name[16];
        std::snprintf(name, sizeof name, "RARUR%02d.INT", static_cast<int>(instance));
        return name;
    }
    static void UnlinkMutex() {
        UnlinkInstanceMutex(instance);
    }
    int32_t Call(int32_t function, void* params) {
        return CallZem(area, instance, function, params);
    }
    // Does what a host does: has ZemMain parse the text and carries the result over into the view
    // used for reading and writing. A601000, for example, becomes station 1, type 6, index 10,
    // sub-index 0, and A603000 the same with index 30.
    HostGate Gate(const char* text, int32_t hostTypeOrSize, bool block) {
        GateRecord::ParseView parse{};
        parse.addressText = text;
        // One number serves both fields: a single parse goes by the host type, a block parse by
        // the size.
        parse.hostType = hostTypeOrSize;
        parse.blockSize = hostTypeOrSize;
        EXPECT_EQ(Call(block ? functionBlockParse : functionSingleParse, &parse), resultDone) << text;
        HostGate gate;
        gate.view.cr = parse.cr;
        gate.view.memtype = parse.memtype;
        gate.view.objAddr = parse.objAddr;
        gate.view.bit = parse.bit;
        // A block is exchanged with as many elements as were parsed, a single gate with one.
        gate.view.count = block ? hostTypeOrSize : 1;
        gate.view.value = gate.value;
        return gate;
    }

    // The instance started afresh, its gates set up and, unless the fault is the bring-up's, the board up.
    void Begin(const Fault& fault) {
        // The previous case's instance has to be ended before the area is zeroed below, which
        // would lose its mutex.
        if (area.mutex != nullptr && area.shutDown == 0) Call(functionEndZem, nullptr);
        UnlinkMutex();
        cifsim::ResetCards();
        ResetVirtualClock();
        ASSERT_TRUE(cifsim::UsePrivateCard(card, MatrixPlant()));
        std::memset(&area, 0, sizeof area);
        StartParams start{};
        start.startTimeout = 10;
        ASSERT_EQ(Call(functionColdStart, &start), resultDone);
        // Parsed before the fault is set, so the parse cannot meet it. Neither these numbered
        // gates nor the auto-check gate is looked up by name in the dictionary.
        single = Gate("A601000", hostTypeInt16a, false);
        block = Gate("A603000", 4, true);
        autoCheck = Gate("$AUTOCHECKCOMMSTATE", 0, false);
        for (HostGate* g : {&single, &block, &autoCheck}) g->view.value = g->value;   // copied: point at our own
        // Reading brings the board up, so the injected fault meets the operation alone. For a
        // bring-up fault it is left out, and the operation under test makes the first use of the
        // card.
        if (!fault.atBringUp) ASSERT_EQ(Call(functionSingleRead, &single.view), resultDone);
        // Comes after the preparation, which has to succeed in each case.
        ASSERT_TRUE(cifsim::AddFault(card, fault.injected));
        if (fault.delivers) ASSERT_TRUE(cifsim::AddFault(card, {.kind = cifsim::FaultKind::DeliverAfterAbort}));
        // Drops the messages of the start and the bring-up, so the first line in the log belongs
        // to the operation.
        ClearLog();
    }

    // Each operation goes through ZemMain with its own function number and parameters. The
    // auto-check is a single read too; only its gate makes it different.
    int32_t Run(Op op) {
        switch (op) {
        case Op::SingleRead: return Call(functionSingleRead, &single.view);
        case Op::BlockRead: return Call(functionBlockRead, &block.view);
        case Op::SingleWrite: return Call(functionSingleWrite, &single.view);
        case Op::BlockWrite: return Call(functionBlockWrite, &block.view);
        // The lookup is reached by parsing a gate by object name, so its result is the parse's.
        // The gate is a local one and leaves the prepared gates as they are.
        case Op::Lookup: {
            GateRecord::ParseView parse{};
            parse.addressText = "AO00_SPEED";
            parse.hostType = hostTypeInt16a;
            return Call(functionSingleParse, &parse);
        }
        case Op::WarmStart: {
            WarmStartParams warm{cr};
            return Call(functionWarmStart, &warm);
        }
        case Op::AutoCheck: return Call(functionSingleRead, &autoCheck.view);
        }
        // Matches no result in the table, so an operation missing from the switch fails its case.
        return -1;
    }

    HostGate single, block, autoCheck;
};

TEST_F(FaultMatrix, EveryFaultMetByEveryOperation) {
    const std::vector<Fault> faults = Faults();
    for (const Case& c : Cases()) {
        SCOPED_TRACE(std::string(c.fault) + " x " + opNames[static_cast<int>(c.op)]);
        // Compares the text and not the pointers. A case whose fault name is misspelt finds
        // nothing and stops the test at the assertion below.
        const Fault* fault = nullptr;
        for (const Fault& f : faults)
            if (std::string(f.name) == c.fault) fault = &f;
        ASSERT_NE(fault, nullptr);
        Begin(*fault);
        // What the host's buffers hold before: a write's value to send, a read's old content.
        HostGate* buffer = c.op == Op::BlockRead || c.op == Op::BlockWrite ? &block : c.op == Op::AutoCheck ? &autoCheck : &single;
        // Gives each byte a different value, A0 to AF, so a change anywhere in the buffer shows.
        // The single gate's value lies in bytes 2 and 3, so a single write sends 0xA3A2.
        for (int i = 0; i < 16; ++i) buffer->value[i] = static_cast<uint8_t>(0xA0 + i);
        uint8_t before[16];
        std::memcpy(before, buffer->value, sizeof before);

        EXPECT_EQ(Run(c.op), c.result);
        std::vector<std::string> log = CapturedTexts();
        // Needed before front() and back(), which must not be called on an empty log.
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.front(), c.first);
        EXPECT_EQ(log.back(), c.last);
        if (c.op == Op::AutoCheck) {
            // The auto-check gate's value is the refresh's result itself.
            EXPECT_EQ(buffer->value[2] | buffer->value[3] << 8, c.result);
        } else if (c.result != resultDone) {
            // Checks all 16 bytes, including those beyond the gate's own value. Operations that
            // end with 0 are not compared.
            EXPECT_EQ(std::memcmp(before, buffer->value, sizeof before), 0) << "buffer touched";
        }

        // The station healthy again: the next operation is done, with the station's value.
        cifsim::ClearFaults(card);
        // Gives replies held back by the fault time to fall due, so the reads below have to cope
        // with them.
        AdvanceVirtualClock(5'000'000);
        ClearLog();
        // Overwrites the pattern, so a read that reports success without storing a value leaves
        // 0xEEEE, which matches neither accepted value.
        std::memset(single.value, 0xEE, sizeof single.value);
        // After a bring-up fault this read has to bring the board up itself. A failed bring-up
        // must therefore not block later reads, though it does block gates by object name.
        ASSERT_EQ(Call(functionSingleRead, &single.view), resultDone);
        // After a single write the station should hold what was sent, 0xA3A2; otherwise it still
        // has its initial 0x1234.
        uint16_t expected = c.op == Op::SingleWrite ? static_cast<uint16_t>(before[2] | before[3] << 8) : 0x1234;
        // A write that failed may still have reached the station (a late or lost reply).
        uint16_t got = static_cast<uint16_t>(single.value[2] | single.value[3] << 8);
        // Accepts either outcome of a failed write, the old value or the new one, but nothing
        // else, such as a mix of the two.
        if (c.op == Op::SingleWrite && c.result != resultDone && got == 0x1234) expected = 0x1234;
        EXPECT_EQ(got, expected);
        // Only the result is checked, since a failed block write may have changed the words. The
        // log then covers both reads. Cases with a bring-up fault are left out of the check on it,
        // because the board comes up during these reads and logs its description.
        ASSERT_EQ(Call(functionBlockRead, &block.view), resultDone);
        // Replies the fault kept back may come now; they are dropped, and nothing fails.
        for (const std::string& line : CapturedTexts())
            if (!fault->atBringUp) EXPECT_EQ(line.rfind("RARUR> Late reply from CIF to an earlier request dropped", 0), 0u) << line;
    }
}

}  // namespace
