// A small instance configured by hand, as the initialization file would leave it, and a gate
// record whose fields start at a marker so that a test sees exactly which ones were written.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "host_records.h"
#include "instance_area.h"
#include "tests/support/card_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/log_line_print.h"
#include "tests/support/virtual_clock.h"
#include "function_number.h"

constexpr int32_t kept = 0x5A5A5A5A;   // a field the call under test left alone

struct GateFields {
    int32_t cr;
    int32_t memtype;
    int32_t objAddr;
    int32_t bit;
    int32_t valueBits;
};

inline void DefineLetter(InstanceArea& area, unsigned letter, uint8_t cr, char protocol, char format,
                         int16_t bias) {
    area.crByLetter[letter] = cr;
    area.biasByLetter[letter] = bias;
    area.letterByCr[cr] = static_cast<char>(letter);
    area.protocolByCr[cr] = protocol;
    area.formatByCr[cr] = format;
}

// A: FMS plain, B: FDL, P: FMS Philips, M: bias -1, H: bias 100, Q: Philips with bias -1,
// code 200: FDL (a letter above 127). Every other letter is undefined.
inline void ConfigureArea(InstanceArea& area) {
    std::memset(&area, 0, sizeof area);
    std::memset(area.crByLetter, 0xFF, sizeof area.crByLetter);
    std::memset(area.letterByCr, 0xFF, sizeof area.letterByCr);
    std::memset(area.protocolByCr, 0xFF, sizeof area.protocolByCr);
    std::memset(area.formatByCr, 0xFF, sizeof area.formatByCr);
    std::memset(area.commState, 1, sizeof area.commState);
    area.timeoutMs = 100;
    DefineLetter(area, 'A', 1, '7', 'N', 0);
    DefineLetter(area, 'B', 2, '2', 'N', 0);
    DefineLetter(area, 'P', 3, '7', 'P', 0);
    DefineLetter(area, 'M', 4, '7', 'N', -1);
    DefineLetter(area, 'H', 5, '7', 'N', 100);
    DefineLetter(area, 200, 6, '2', 'N', 0);
    DefineLetter(area, 'Q', 7, '7', 'P', -1);
    // The byte after crByLetter[254] is letterByCr[0]: a letter of code 255 looked up past
    // the table's end would find CR 1 there and be taken as defined.
    area.letterByCr[0] = 1;
    area.boardReady = 1;
}

struct AddressTest : ::testing::Test {
    InstanceArea area{};
    GateRecord::ParseView gate{};
    CallRecord call{};

    void SetUp() override {
        ResetCard();
        ClearLog();
        ResetVirtualClock();
        ConfigureArea(area);
        call.area = &area;
        call.function = functionSingleParse;
        call.instance = 41;
        call.params = &gate;
    }

    void NewGate(const char* text, int32_t hostType = kept, int32_t blockSize = kept) {
        gate = GateRecord::ParseView{text, kept, hostType, blockSize, kept, kept, kept, kept, kept};
        ClearLog();
    }

    void ExpectFields(const GateFields& want) const {
        EXPECT_EQ(gate.cr, want.cr) << "cr";
        EXPECT_EQ(gate.memtype, want.memtype) << "memtype";
        EXPECT_EQ(gate.objAddr, want.objAddr) << "objAddr";
        EXPECT_EQ(gate.bit, want.bit) << "bit";
        EXPECT_EQ(gate.valueBits, want.valueBits) << "valueBits";
    }
};

// Every line at level 32 unless given as a LogLine.
inline std::vector<LogLine> Errors(std::initializer_list<const char*> texts) {
    std::vector<LogLine> lines;
    for (const char* t : texts) lines.push_back({32, t});
    return lines;
}
