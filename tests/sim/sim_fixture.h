// A small fixture for the simulated card's tests: a private card with three stations, opened and
// initialised, on a reset virtual clock, and helpers that build the driver's requests.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "cif_api.h"
#include "sim/control.h"
#include "tests/support/virtual_clock.h"

namespace simtest {

using namespace cifsim;

// TaskState, Start and Exchange take no card number and work on this card alone. The shared-card
// tests open cards 3 and 4, so the two groups do not meet on one number.
constexpr unsigned short card = 2;
constexpr uint8_t fmsCr = 1, philipsCr = 2, fdlCr = 3;

// FMS plain on CR 1: a simple uint16, an int16 array of 4, a float, a string named objects.
// Philips on CR 2: the word block of group 20 at index 27. FDL Siemens on CR 3: a 16-byte area.
inline Plant SmallPlant() {
    // Tests that alter this plant reach its stations by position: stations[0] is the FMS one and
    // stations[1] the Philips one. The order of the final list is therefore part of what callers
    // rely on.
    Plant plant;
    StationSpec fms;
    fms.cr = fmsCr;
    fms.reconnectMs = 2000;
    // Initial bytes are given most significant first: SPEED reads as 0x1234, TABLE as 1, 2, 3, -4
    // (0xFFFC) and LEVEL as 1.0. TEXT has room for 8 characters and starts with 3 of them.
    ObjectSpec speed{100, "SPEED", objectSimple, typeUint16, 1, 0, {0x12, 0x34}, {}};
    ObjectSpec table{101, "TABLE", objectArray, typeInt16, 4, 0, {0, 1, 0, 2, 0, 3, 0xFF, 0xFC}, {}};
    ObjectSpec level{102, "LEVEL", objectSimple, typeFloat, 1, 0, {0x3F, 0x80, 0, 0}, {}};
    ObjectSpec text{103, "TEXT", objectSimple, typeString, 1, 8, {'a', 'b', 'c'}, {}};
    fms.objects = {speed, table, level, text};
    StationSpec philips;
    philips.cr = philipsCr;
    philips.format = Format::Philips;
    ObjectSpec block{27, "", objectArray, typeUint16, 64, 0, {}, {}};
    // 64 words take 128 bytes, and the byte at offset i holds i, so a reply shows by its content
    // which offset it was read from: word 5 is 0x0A0B.
    for (int i = 0; i < 128; ++i) block.bytes.push_back(static_cast<uint8_t>(i));
    philips.objects = {block};
    StationSpec fdl;
    fdl.cr = fdlCr;
    fdl.protocol = Protocol::Fdl;
    fdl.format = Format::Siemens;
    ObjectSpec area{10, "", objectArray, typeUint8, 16, 0, {}, {}};
    for (int i = 0; i < 16; ++i) area.bytes.push_back(static_cast<uint8_t>(0xA0 + i));
    fdl.objects = {area};
    plant.stations = {fms, philips, fdl};
    return plant;
}

// The length counts the 8-byte head and the values, so the caller keeps that sum within a uint8
// and the values within what is left of data. The index goes low byte first: a read of one uint16
// at index 100 on CR 1 gives 01 00 64 00 00 01 06 82.
inline CifMessage Request(uint8_t cr, uint16_t index, uint8_t subindex, uint8_t count, uint8_t type, uint8_t service,
                          const std::vector<uint8_t>& values = {}, uint8_t number = 7) {
    CifMessage m{};
    m.receiver = 1;
    m.sender = 16;
    m.number = number;
    m.command = cifCommandRequest;
    m.length = static_cast<uint8_t>(8 + values.size());
    const uint8_t head[8] = {cr, 0, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), subindex, count, type, service};
    std::memcpy(m.data, head, 8);
    if (!values.empty()) std::memcpy(m.data + 8, values.data(), values.size());
    return m;
}

inline CifMessage Read(uint8_t cr, uint16_t index, uint8_t subindex, uint8_t count, uint8_t type, uint8_t number = 7) {
    return Request(cr, index, subindex, count, type, cifServiceRead, {}, number);
}

// The default numbers 9 here, 8 for a lookup and 7 for a request differ, so a test can tell the
// replies apart without naming numbers.
inline CifMessage Abort(uint8_t cr, uint8_t number = 9) { return Request(cr, 0, 0, 0, 0, cifServiceAbort, {}, number); }

inline CifMessage Lookup(uint8_t cr, const char* name, uint8_t number = 8) {
    CifMessage m{};
    m.receiver = 1;
    m.sender = 16;
    m.number = number;
    m.command = cifCommandLookup;
    size_t n = std::strlen(name);
    m.data[0] = cr;
    m.data[3] = 2;
    std::memcpy(m.data + 4, name, n + 1);
    // The length counts 4 bytes before the name, the name, its terminating zero and one more byte,
    // which m{} left at zero. "SPEED" has n = 5: the name fills bytes 4 to 8, the terminator is
    // byte 9, and the length is 11.
    m.length = static_cast<uint8_t>(n + 6);
    return m;
}

// The reply's length must be at least `from`. A reply of length 10 gives bytes 8 and 9; one of
// length 8 gives an empty vector.
inline std::vector<uint8_t> Values(const CifMessage& reply, unsigned from = 8) {
    return std::vector<uint8_t>(reply.data + from, reply.data + reply.length);
}

inline std::vector<uint8_t> TaskState() {
    std::vector<uint8_t> bits(cifTaskStateSize);
    EXPECT_EQ(DevGetTaskState(card, 1, cifTaskStateSize, bits.data()), 0);
    return bits;
}

class SimCard : public ::testing::Test {
protected:
    void SetUp() override { Start(SmallPlant()); }
    void TearDown() override { ResetCards(); }

    // Tests call this again with a changed plant, so it first drops the old card and sets the
    // clock back. The private plant has to be named before the driver is opened. A failed ASSERT
    // here returns from Start only; it ends the test when raised through SetUp, but not when a
    // test body called Start.
    void Start(const Plant& plant) {
        ResetCards();
        ResetVirtualClock();
        ASSERT_TRUE(UsePrivateCard(card, plant));
        ASSERT_EQ(DevOpenDriver(card), 0);
        ASSERT_EQ(DevInitBoard(card, nullptr), 0);
        ASSERT_EQ(DevReset(card, cifResetMode, cifResetTimeoutMs), 0);
    }

    // Puts `request` and takes the next message within `timeoutMs`; returns the get's result.
    short Exchange(const CifMessage& request, CifMessage& reply, uint32_t timeoutMs = 1000) {
        // The driver takes a non-const pointer, so it gets a copy. When the put fails, the
        // caller's reply is left as it was.
        CifMessage sent = request;
        short rc = DevPutMessage(card, &sent, timeoutMs);
        if (rc != 0) return rc;
        std::memset(&reply, 0, sizeof reply);
        return DevGetMessage(card, sizeof reply, &reply, timeoutMs);
    }

    CifMessage Answer(const CifMessage& request) {
        CifMessage reply{};
        EXPECT_EQ(Exchange(request, reply), 0);
        return reply;
    }
};

}  // namespace simtest
