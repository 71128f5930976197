// What zemhost takes from memory that other processes write: the counters record is checked
// before any index or length in it is used, and its texts become valid JSON whatever they hold.
#include <gtest/gtest.h>
#include <cstring>
#include <functional>
#include <memory>
#include "host/zemhost/driver/gate_value.h"
#include "host/zemhost/monitor/monitor_snapshot.h"

namespace {
// Builds a record that passes CheckCounters, so a test can spoil one field and know that the
// message comes from that field.
std::unique_ptr<InstanceCounters> MakeRecord() {
    auto c = std::make_unique<InstanceCounters>();
    // Zeroed bytes stand for no entry in both maps, since slotOfCr and crOfNumber hold their index
    // plus one.
    std::memset(c.get(), 0, sizeof *c);
    c->tag = countersTag;
    c->version = countersVersion;
    c->recordBytes = sizeof(InstanceCounters);
    // CR 1 in slot 0, CR 4 in slot 1, and the slot of every further CR.
    c->slotsInUse = 2;
    c->crs[0] = CrCounters{};
    c->crs[0].cr = 1, c->crs[0].inUse = 1;
    c->crs[1].cr = 4, c->crs[1].inUse = 1;
    c->crs[otherCrSlot].cr = otherCrs, c->crs[otherCrSlot].inUse = 1;
    // Slot plus one: CR 1 gives 1 for slot 0, CR 4 gives 2 for slot 1. CR 200 has no slot of its
    // own and shares the further one.
    c->slotOfCr[1] = 1, c->slotOfCr[4] = 2, c->slotOfCr[200] = otherCrSlot + 1;
    // CR plus one again: request number 7 was sent on CR 1.
    c->crOfNumber[7] = 2;
    c->crs[1].lastFailureKind = failureFault;
    std::strcpy(c->crs[1].lastFailureText, "RARUR> Error in send request msg.f=128");
    return c;
}

TEST(SharedRecord, AWholeRecordPassesItsChecks) { EXPECT_EQ(CheckCounters(*MakeRecord()), ""); }

// Spoils one field of a fresh record per row and looks for the number as the check works it out. A
// map entry of 0xFF is told as slot 254, since the stored value is one too high, and the 65 slots
// are the 64 plus the further one. In the same way 0xFFFF in crOfNumber is told as CR 65534.
TEST(SharedRecord, EveryIndexAndLengthOutOfItsRangeIsNamed) {
    struct Case {
        const char* what;
        std::function<void(InstanceCounters&)> spoil;
        const char* said;
    };
    const Case cases[] = {
        {"slots in use", [](InstanceCounters& c) { c.slotsInUse = 0xFFFFFFFF; }, "CR slots in use of 64"},
        {"slot mark", [](InstanceCounters& c) { c.crs[3].inUse = 0xFF; }, "slot 3 is marked 255"},
        {"CR of a slot", [](InstanceCounters& c) { c.crs[1].cr = 700; }, "slot 1 names CR 700"},
        {"CR of the further slot", [](InstanceCounters& c) { c.crs[otherCrSlot].cr = 9; }, "slot 64 names CR 9"},
        {"map beyond the slots", [](InstanceCounters& c) { std::memset(c.slotOfCr, 0xFF, sizeof c.slotOfCr); },
         "CR 0 is mapped to slot 254 of 65"},
        {"map to another CR's slot", [](InstanceCounters& c) { c.slotOfCr[9] = 1; }, "CR 9 is mapped to slot 0, which holds CR 1"},
        {"CR of a request number", [](InstanceCounters& c) { c.crOfNumber[5] = 0xFFFF; }, "request number 5 is said to be sent on CR 65534"},
        {"failure kind", [](InstanceCounters& c) { c.crs[1].lastFailureKind = 77; }, "slot 1's last failure is of kind 77"},
        {"failure text without its end",
         [](InstanceCounters& c) { std::memset(c.crs[0].lastFailureText, 'x', failureTextBytes); },
         "slot 0's last failure text has no end"},
    };
    for (const Case& row : cases) {
        auto record = MakeRecord();
        row.spoil(*record);
        // A part of the message is enough, and an empty answer, which means a good record, fails
        // here.
        EXPECT_NE(CheckCounters(*record).find(row.said), std::string::npos)
            << row.what << ": " << CheckCounters(*record);
    }
}

// Well-formed UTF-8 passes unchanged. A byte outside such a sequence is escaped by its own value,
// one escape per byte, so the cut E2 82 becomes two escapes and not one replacement character.
TEST(SharedRecord, TextsBecomeValidJson) {
    const struct {
        // A std::string, since the last row holds a NUL byte and needs its length given.
        std::string text;
        std::string json;
    } cases[] = {
        {"plain \"quoted\" \\ text", "\"plain \\\"quoted\\\" \\\\ text\""},
        {"Dr\xC3\xBC" "cke 20 \xE2\x82\xAC", "\"Dr\xC3\xBC" "cke 20 \xE2\x82\xAC\""},    // UTF-8 kept
        {"Dr\xFC" "cke", "\"Dr\\u00fccke\""},                                           // Latin-1 byte
        {"\xE2\x82", "\"\\u00e2\\u0082\""},                                              // cut sequence
        {"\xC0\xAF", "\"\\u00c0\\u00af\""},                                              // overlong
        {"\xED\xA0\x80", "\"\\u00ed\\u00a0\\u0080\""},                                   // surrogate
        {"\xF4\x90\x80\x80", "\"\\u00f4\\u0090\\u0080\\u0080\""},                        // above U+10FFFF
        {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},                                    // four bytes kept
        {std::string("a\0b\x1b\x7f", 5), "\"a\\u0000b\\u001b\\u007f\""},
    };
    for (const auto& row : cases) EXPECT_EQ(QuoteText(row.text), row.json);
}
}
