// Parse, SingleParse and BlockParse on many texts of up to 256 bytes of any value, each in a
// heap buffer of exactly its size, so that the address sanitizer sees any read past its end.
// Without the sanitizer the sweep still checks results, fields and the instance's tables.
#include <memory>
#include <random>
#include "address/gate_checks.h"
#include "address/parse.h"
#include "tests/unit/address/address_fixture.h"

namespace {

using GateFunction = ResultCode (*)(CallRecord*);

struct Sweep : AddressTest {
    std::vector<uint8_t> configuration;   // crByLetter through swapByCr, as configured
    int runs = 0;

    void SetUp() override {
        AddressTest::SetUp();
        configuration = Configuration();
    }

    std::vector<uint8_t> Configuration() const {
        const auto* from = reinterpret_cast<const uint8_t*>(&area) + offsetof(InstanceArea, crByLetter);
        const size_t size = offsetof(InstanceArea, commState) - offsetof(InstanceArea, crByLetter);
        return {from, from + size};
    }

    // Keeps one lookup reply waiting, cycling through types, object codes and lengths, so that
    // object-name gates get past the lookup into the later checks.
    void KeepReplyWaiting() {
        if (!Card().replies.empty()) return;
        ScriptedReply reply;
        reply.message.data[0] = static_cast<uint8_t>(runs);
        reply.message.data[2] = runs % 3 == 0 ? 8 : 7;
        reply.message.data[4] = static_cast<uint8_t>(runs % 12);
        reply.message.data[6] = static_cast<uint8_t>(runs % 90);
        Card().replies.push_back(reply);
    }

    void Run(const std::string& bytes) {
        const size_t size = bytes.size() + 1;
        std::unique_ptr<char[]> text(new char[size]);
        std::memcpy(text.get(), bytes.data(), bytes.size());
        text[bytes.size()] = '\0';
        static const int32_t blockSizes[] = {0, 1, 8, 16, 32, 59, 64, 118, 128, 237, -1, 0x40000001, INT32_MIN};
        // Parse as the two table functions call it, from the call record.
        static const GateFunction parseOfCall = [](CallRecord* c) {
            return Parse(static_cast<InstanceArea*>(c->area), static_cast<GateRecord::ParseView*>(c->params));
        };
        static const GateFunction functions[] = {parseOfCall, SingleParse, BlockParse};
        for (GateFunction function : functions) {
            ++runs;
            if (Card().calls.size() > 1000) ResetCard();
            KeepReplyWaiting();
            ClearLog();
            auto record = std::make_unique<GateRecord::ParseView>();
            *record = GateRecord::ParseView{text.get(), kept, runs % 10 - 1, blockSizes[runs % 13],
                                            kept, kept, kept, kept, kept};
            call.params = record.get();
            const int32_t result = function(&call);
            Check(bytes, *record, result);
            if (::testing::Test::HasFailure()) return;
        }
    }

    void Check(const std::string& bytes, const GateRecord::ParseView& record, int32_t result) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        ASSERT_TRUE(result == 0 || result == 1) << result;
        for (const LogLine& line : CapturedLog()) {
            EXPECT_EQ(line.text.rfind("RARUR> ", 0), 0u) << line.text;
        }
        if (result == 1) {
            EXPECT_FALSE(CapturedLog().empty()) << "a refusal without a message";
        } else {
            EXPECT_TRUE(record.cr == 255 || (record.cr >= 0 && record.cr < tableSize)) << record.cr;
            EXPECT_GE(record.bit, -1);
            EXPECT_LE(record.bit, 15);
            if (record.memtype == 110) {
                EXPECT_GE(record.objAddr, 0);
                EXPECT_LT(record.objAddr, tableSize);
            }
            EXPECT_TRUE((record.memtype >= 1 && record.memtype <= 8) || record.memtype == 10 ||
                        record.memtype == 100 || record.memtype == 110) << record.memtype;
        }
        ASSERT_EQ(Configuration(), configuration) << "the configuration tables changed";
    }
};

TEST_F(Sweep, NoTextReadsOrWritesOutsideItsBuffers) {
    // Every byte value at every position of texts that reach each family and check, and one
    // position past their end.
    const char* const bases[] = {"A3010057", "AS0200040", "AO001SPEED", "$05commstate",
                                 "$autocheckcommstate", "B401005", "P20237F", "A3010"};
    for (const char* base : bases) {
        const std::string text = base;
        for (size_t at = 0; at <= text.size(); ++at) {
            for (int value = 0; value < 256; ++value) {
                std::string changed = text;
                if (at == text.size()) changed.push_back(static_cast<char>(value));
                else changed[at] = static_cast<char>(value);
                Run(changed);
                if (HasFailure()) return;
            }
        }
    }

    // Random texts of every length 0..256: any byte, and bytes from the syntax's own alphabet
    // behind a valid start, so that long texts get past the first checks too.
    std::mt19937 random(20261218);
    const std::string alphabet = "AOSBPMHQZ$0123456789abcdefABCDEF+- _xX\t\xC8\xFF";
    const char* const starts[] = {"", "A", "AO", "AS", "A3", "$", "$0", "P2", "B4"};
    for (int length = 0; length <= 256; ++length) {
        for (int round = 0; round < 24; ++round) {
            std::string text = round % 2 ? starts[round / 2 % 9] : "";
            while (static_cast<int>(text.size()) < length) {
                const auto pick = random();
                text.push_back(round % 4 == 0 ? static_cast<char>(pick & 0xFF)
                                              : alphabet[pick % alphabet.size()]);
            }
            text.resize(static_cast<size_t>(length));
            Run(text);
            if (HasFailure()) return;
        }
    }
}

}  // namespace
