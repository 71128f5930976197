// A small instance area and the scripted card, reset for every test.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"
#include "tests/support/card_double.h"
#include "tests/support/log_capture.h"
#include "tests/support/virtual_clock.h"

constexpr int32_t testTimeoutMs = 100;
constexpr uint8_t testCard = 1;

class CardTest : public ::testing::Test {
protected:
    InstanceArea area{};
    CallRecord call{};

    void SetUp() override {
        ResetCard();
        ClearLog();
        ResetVirtualClock();
        // The zeroing covers the tables below as well, so it has to come before they are filled;
        // the other way round it would turn their undefined entries into 0.
        std::memset(&area, 0, sizeof area);
        std::memset(area.protocolByCr, undefinedEntry, tableSize);
        std::memset(area.formatByCr, undefinedEntry, tableSize);
        std::memset(area.commState, 1, tableSize);
        area.timeoutMs = testTimeoutMs;
        area.cardNumber = testCard;
        // Only these two CRs get a protocol; the rest keep the undefined entry, so a test that
        // needs one elsewhere sets it itself.
        area.protocolByCr[5] = protocolFms;
        area.protocolByCr[6] = protocolFdl;
        call.area = &area;
    }

    // Every line at the error level, texts exactly as given.
    static void ExpectLog(const std::vector<std::string>& texts) {
        EXPECT_EQ(CapturedTexts(), texts);
        for (const LogLine& line : CapturedLog()) EXPECT_EQ(line.level, 32) << line.text;
    }

    // The positions in data are not checked against the message's size, so a caller has to stay
    // within it; a byte not listed keeps ScriptedReply's own default.
    static ScriptedReply Reply(uint8_t f, std::initializer_list<std::pair<int, uint8_t>> data = {}) {
        ScriptedReply reply;
        reply.message.f = f;
        for (auto [at, value] : data) reply.message.data[at] = value;
        return reply;
    }
};
