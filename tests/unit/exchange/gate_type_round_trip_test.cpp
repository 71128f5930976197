// Every data type of the table, single and block: what a write sends, read back from the
// station, gives the host the value it wrote, plain, swapped and in the Siemens format. A type
// whose row or conversions do not fit each other (a width, a sign, a missing case) fails here.
#include <cstring>
#include "exchange/block.h"
#include "exchange/single.h"
#include "gate_types.h"
#include "tests/support/exchange_fixture.h"

namespace {

struct Variant {
    const char* name;
    Settings settings;
    int32_t cr;
};
const Variant variants[] = {
    {"plain", {}, fmsCr},
    {"swapped", {.swap = true}, fmsCr},
    {"Siemens swapped", {.swap = true, .siemens = true}, fdlCr},
};

constexpr int32_t objAddr = 0x000A0000;
constexpr uint32_t stringLength = 6;

// Values at both ends of the type's range and between, as the host's slots hold them after a
// read: 16-bit slots sign- or zero-extended, 32-bit ones whole, floats as their patterns.
std::vector<uint32_t> SlotValues(const GateType& type) {
    switch (type.coding) {
    case ValueCoding::Truth:
        return {1, 0, 1};
    case ValueCoding::Real: {
        const float reals[] = {1.5f, -2.25f, 1000.0f};
        std::vector<uint32_t> patterns;
        for (float f : reals) {
            uint32_t p;
            std::memcpy(&p, &f, 4);
            patterns.push_back(p);
        }
        return patterns;
    }
    default: {
        const uint32_t mask = type.hostBits == 32 ? 0xFFFFFFFFu : 0xFFFFu;
        return {static_cast<uint32_t>(type.lowest) & mask, static_cast<uint32_t>(type.highest) & mask,
                static_cast<uint32_t>(type.lowest / 2 + type.highest / 3) & mask};
    }
    }
}

class GateTypeRoundTrip : public ExchangeTest {
protected:
    // The value bytes of the last request, handed back as the reply to the next.
    void EchoLastRequest() { ReplyWith(SentValues(Card().Requests().back())); }

    uint32_t HostSlot(uint32_t offset, uint32_t bytes) const {
        uint32_t v = 0;
        for (uint32_t i = 0; i < bytes; ++i) v |= uint32_t{value[offset + i]} << (8 * i);
        return v;
    }
    void SetHostSlot(uint32_t offset, uint32_t bytes, uint32_t v) {
        for (uint32_t i = 0; i < bytes; ++i) value[offset + i] = static_cast<uint8_t>(v >> (8 * i));
    }
};

TEST_F(GateTypeRoundTrip, SingleGatesReadBackWhatTheyWrote) {
    for (const GateType& type : gateTypes) {
        if (!IsDataMemtype(type.memtype)) continue;
        for (const Variant& variant : variants) {
            SCOPED_TRACE(std::string(type.name) + ", " + variant.name);
            SetUp();
            Apply(variant.settings, variant.cr);
            if (type.coding == ValueCoding::Text) {
                SetGate(variant.cr, type.memtype, objAddr | stringLength << 8, -1, 1);
                const Bytes text = {'L', 'i', 'n', 'e', ' ', '1'};
                SetHostBytes(text);
                ASSERT_EQ(SingleWrite(&call), resultDone);
                EchoLastRequest();
                value.fill(untouched);
                ASSERT_EQ(SingleRead(&call), resultDone);
                EXPECT_EQ(HostBytes(stringLength), text);
                EXPECT_EQ(value[stringLength], 0);
                continue;
            }
            // A single gate's value: word 1 of the buffer, or all four bytes for 32 bits.
            const uint32_t offset = type.hostBits == 32 ? 0 : 2;
            const uint32_t bytes = type.hostBits / 8u;
            for (uint32_t wrote : SlotValues(type)) {
                SetGate(variant.cr, type.memtype, objAddr, -1, 1);
                value.fill(0);
                SetHostSlot(offset, bytes, wrote);
                ASSERT_EQ(SingleWrite(&call), resultDone);
                EXPECT_EQ(SentValues(Card().Requests().back()).size(), type.elementBytes);
                EchoLastRequest();
                value.fill(untouched);
                ASSERT_EQ(SingleRead(&call), resultDone);
                EXPECT_EQ(HostSlot(offset, bytes), wrote) << "value " << wrote;
            }
        }
    }
}

TEST_F(GateTypeRoundTrip, BlocksReadBackWhatTheyWrote) {
    for (const GateType& type : gateTypes) {
        if (!IsDataMemtype(type.memtype) || type.coding == ValueCoding::Text) continue;
        for (const Variant& variant : variants) {
            SCOPED_TRACE(std::string(type.name) + ", " + variant.name);
            SetUp();
            Apply(variant.settings, variant.cr);
            const std::vector<uint32_t> slots = SlotValues(type);
            const uint32_t count = static_cast<uint32_t>(slots.size());
            SetGate(variant.cr, type.memtype, objAddr, -1, static_cast<int32_t>(count));
            value.fill(0);
            // A block write takes its own host width per element, which a read widens to a slot.
            for (uint32_t k = 0; k < count; ++k) SetHostSlot(k * type.blockWriteBytes, type.blockWriteBytes, slots[k]);
            ASSERT_EQ(BlockWrite(&call), resultDone);
            EXPECT_EQ(SentValues(Card().Requests().back()).size(), count * type.elementBytes);
            EchoLastRequest();
            value.fill(untouched);
            ASSERT_EQ(BlockRead(&call), resultDone);
            const uint32_t slotBytes = type.hostBits / 8u;
            for (uint32_t k = 0; k < count; ++k)
                EXPECT_EQ(HostSlot(k * slotBytes, slotBytes), slots[k]) << "element " << k;
        }
    }
}

}   // namespace
