// A ready instance on the scripted card: board up, every CR up, CR 3 on FMS and CR 4 on
// FDL, no swapping and no conversion until a test asks for them.
#pragma once
#include <gtest/gtest.h>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "tests/support/card_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_clock.h"
#include "function_number.h"

using Bytes = std::vector<uint8_t>;

constexpr int32_t fmsCr = 3;
constexpr int32_t fdlCr = 4;
constexpr uint8_t untouched = 0xEE;   // what the host's buffer holds before a call

struct Settings {
    bool swap = false;
    bool siemens = false;   // convertSiemens on, and the CR's format 'S'
    bool philips = false;   // the CR's format 'P'
};

class ExchangeTest : public ::testing::Test {
protected:
    InstanceArea area{};
    GateRecord::ExchangeView gate{};
    CallRecord call{};
    alignas(4) std::array<uint8_t, 300> value{};

    void SetUp() override {
        ResetCard();
        ClearLog();
        ResetVirtualClock();
        std::memset(&area, 0, sizeof area);
        std::memset(area.protocolByCr, undefinedEntry, sizeof area.protocolByCr);
        std::memset(area.formatByCr, undefinedEntry, sizeof area.formatByCr);
        std::memset(area.commState, 1, sizeof area.commState);
        area.protocolByCr[fmsCr] = protocolFms;
        area.protocolByCr[fdlCr] = protocolFdl;
        area.formatByCr[fmsCr] = formatPlain;
        area.formatByCr[fdlCr] = formatPlain;
        area.timeoutMs = 100;
        area.boardReady = 1;
        value.fill(untouched);
        call.area = &area;
        call.function = functionSingleRead;
        call.instance = 1;
        call.params = &gate;
    }

    void Apply(const Settings& s, int32_t cr) {
        area.swapByCr[cr] = s.swap;
        area.convertSiemens = s.siemens;
        if (s.siemens) area.formatByCr[cr] = formatSiemens;
        if (s.philips) area.formatByCr[cr] = formatPhilips;
    }

    void SetGate(int32_t cr, int32_t memtype, int32_t objAddr, int32_t bit, int32_t count) {
        gate.cr = cr;
        gate.memtype = memtype;
        gate.objAddr = objAddr;
        gate.bit = bit;
        gate.count = count;
        gate.value = value.data();
    }

    // A positive reply whose data from byte 8 on are the given values.
    static void ReplyWith(const Bytes& values) {
        ScriptedReply reply;
        reply.message.receiver = 16;
        reply.message.sender = 1;
        reply.message.command = cifCommandRequest;
        reply.message.length = static_cast<uint8_t>(8 + values.size());
        std::memcpy(reply.message.data + 8, values.data(), values.size());
        Card().replies.push_back(reply);
    }

    // The host's buffer seen as 16-bit little-endian words or raw bytes.
    uint16_t HostWord(int i) const { return static_cast<uint16_t>(value[2 * i] | value[2 * i + 1] << 8); }
    Bytes HostBytes(size_t n) const { return Bytes(value.begin(), value.begin() + n); }
    void SetHostBytes(const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), value.begin()); }
    void SetHostWord(int i, uint16_t w) {
        value[2 * i] = static_cast<uint8_t>(w);
        value[2 * i + 1] = static_cast<uint8_t>(w >> 8);
    }

    // Value bytes of a request as it went to the card.
    static Bytes SentValues(const CifMessage& m) {
        return Bytes(m.data + 8, m.data + (m.length > 8 ? m.length : 8));
    }
};
