// zemhost's side of the host's value buffers: where a write puts each kind of value and what a
// read takes from it, by the gate's data type, bit number and block size.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/zemhost/driver/gate_value.h"
#include "include/codes.h"

namespace {
// A count of 0 means a single value: isBlock stays false and the count becomes 1. A count of 1 is
// therefore a block of one element, not a single value. A bit of -1 means that no bit is
// addressed, as bit 0 is a real one.
GateShape MakeShape(int32_t memtype, ValueType type, int32_t count = 0, int32_t bit = -1, int32_t length = 0) {
    GateShape shape;
    shape.memtype = memtype;
    shape.type = type;
    shape.isBlock = count > 0;
    shape.count = count > 0 ? count : 1;
    shape.bit = bit;
    shape.stringLength = length;
    return shape;
}

// Takes a text the whole way of a write: parsed by the gate's shape, then laid into a buffer of
// the size that shape asks for.
std::vector<unsigned char> WriteValue(const GateShape& shape, const std::string& text) {
    GateValue value;
    std::string why;
    // EXPECT and not ASSERT, as ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(ParseValueText(shape, text, value, why)) << why;
    // Filled with 0xEE, so that a byte FillBuffer leaves untouched can't pass for a written zero.
    // The 16-bit row expects bytes 0 and 1 to be 0, which holds only if they were really cleared.
    std::vector<unsigned char> buffer(CountBufferBytes(shape), 0xEE);
    FillBuffer(shape, value, buffer);
    return buffer;
}

// The buffer must hold at least n bytes, since the end iterator is not checked.
std::vector<unsigned char> TakeHead(const std::vector<unsigned char>& buffer, size_t n) {
    return std::vector<unsigned char>(buffer.begin(), buffer.begin() + n);
}

struct WriteCase {
    const char* what;
    GateShape shape;
    const char* text;
    std::vector<unsigned char> bytes;   // the start of the buffer
};

// Single values of up to 16 bits go to word 1 (bytes 2 and 3), while 32-bit values, floats,
// strings and blocks start at byte 0, low byte first: -70000 is 0xFFFEEE90 and lies as 90 EE FE
// FF. Blocks of bits are packed with the first value in the lowest bit, so 1,0,1,0,0,1,0,1 sets
// bits 0, 2, 5 and 7, which is 0xA5. With 8-bit elements the next eight bits start a new 16-bit
// slot, not the next byte.
TEST(ValueLayout, WritesPlaceEachKindWhereTheDriverTakesIt) {
    const WriteCase cases[] = {
        {"16-bit in word 1", MakeShape(memtypeSigned16, ValueType::Int16), "-2", {0, 0, 0xFE, 0xFF}},
        {"8-bit in the low byte of word 1", MakeShape(memtypeUnsigned8, ValueType::Uint8), "200", {0, 0, 0xC8, 0}},
        {"signed 8-bit", MakeShape(memtypeSigned8, ValueType::Int8), "-128", {0, 0, 0x80, 0xFF}},
        {"bit gate in word 1", MakeShape(memtypeUnsigned16, ValueType::Bool, 0, 4), "on", {0, 0, 1, 0}},
        {"control gate in word 1", MakeShape(memtypeCommState, ValueType::Control), "1", {0, 0, 1, 0}},
        {"32-bit in bytes 0-3", MakeShape(memtypeSigned32, ValueType::Int32), "-70000", {0x90, 0xEE, 0xFE, 0xFF}},
        {"hex bit pattern", MakeShape(memtypeUnsigned32, ValueType::Uint32), "0xDEADBEEF", {0xEF, 0xBE, 0xAD, 0xDE}},
        {"float in bytes 0-3", MakeShape(memtypeFloat, ValueType::Float), "1.0", {0, 0, 0x80, 0x3F}},
        {"string and its NUL", MakeShape(memtypeString, ValueType::String, 0, -1, 5), "\"AB\"", {'A', 'B', 0, 0, 0, 0}},
        {"boolean block, a byte each", MakeShape(memtypeBoolean, ValueType::Bool, 3), "1,0,1", {1, 0, 1, 0}},
        {"8-bit block, a byte each", MakeShape(memtypeUnsigned8, ValueType::Uint8, 3), "[1, 2, 255]", {1, 2, 0xFF, 0}},
        {"16-bit block", MakeShape(memtypeSigned16, ValueType::Int16, 2), "-1,2", {0xFF, 0xFF, 2, 0}},
        {"float block", MakeShape(memtypeFloat, ValueType::Float, 2), "1,-2", {0, 0, 0x80, 0x3F, 0, 0, 0, 0xC0}},
        {"8-bit bit block, 8 to the low byte of a slot", MakeShape(memtypeSigned8, ValueType::Bool, 16, 0),
         "1,0,1,0,0,1,0,1, 0,0,0,0,0,0,0,1", {0xA5, 0, 0x80, 0}},
        {"16-bit bit block, 16 to a slot", MakeShape(memtypeUnsigned16, ValueType::Bool, 32, 3),
         "1,0,0,0,0,0,0,0,0,0,0,0,0,0,0,1, 0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0", {0x01, 0x80, 0x02, 0x00, 0, 0}},
    };
    for (const WriteCase& c : cases) {
        std::vector<unsigned char> buffer = WriteValue(c.shape, c.text);
        // Compares as many bytes as the row lists; what lies behind them in the buffer is not
        // checked.
        EXPECT_EQ(TakeHead(buffer, c.bytes.size()), c.bytes) << c.what;
    }
}

struct ReadCase {
    const char* what;
    GateShape shape;
    std::vector<unsigned char> bytes;
    const char* plain;
    const char* json;
};

// Reads don't mirror writes for blocks. An 8-bit element comes back in a 16-bit slot of its own,
// though a write packs a byte each, and a bit block yields whole elements, so 0xA5 reads as 165
// and not as eight bits. The value type, not the memtype, decides the sign: the byte 0x80 is -128
// as Int8 and 128 as Uint8. JSON has no form for nan, hence null there.
TEST(ValueLayout, ReadsTakeEachKindInTheFormOfItsType) {
    const ReadCase cases[] = {
        {"signed 8-bit, sign-extended in word 1", MakeShape(memtypeSigned8, ValueType::Int8), {0, 0, 0x80, 0xFF}, "-128", "-128"},
        {"the same byte shown unsigned", MakeShape(memtypeSigned8, ValueType::Uint8), {0, 0, 0x80, 0xFF}, "128", "128"},
        {"unsigned 16-bit", MakeShape(memtypeUnsigned16, ValueType::Uint16), {0, 0, 0xF0, 0x80}, "33008", "33008"},
        {"bit gate", MakeShape(memtypeSigned16, ValueType::Bool, 0, 15), {0, 0, 1, 0}, "1", "1"},
        {"unsigned 32-bit", MakeShape(memtypeUnsigned32, ValueType::Uint32), {0, 0x5E, 0xD0, 0xB2}, "3000000000", "3000000000"},
        {"float", MakeShape(memtypeFloat, ValueType::Float), {0, 0, 0x40, 0xBF}, "-0.75", "-0.75"},
        {"float that is not a number", MakeShape(memtypeFloat, ValueType::Float), {0, 0, 0xC0, 0x7F}, "nan", "null"},
        {"string ends at its NUL", MakeShape(memtypeString, ValueType::String, 0, -1, 8), {'H', 'i', 0, 'x', 0}, "\"Hi\"", "\"Hi\""},
        {"string without NUL ends at its length", MakeShape(memtypeString, ValueType::String, 0, -1, 3),
         {'a', '"', 'c', 'd', 0}, "\"a\\\"c\"", "\"a\\\"c\""},
        {"control characters escaped", MakeShape(memtypeString, ValueType::String, 0, -1, 2), {7, 'x', 0}, "\"\\u0007x\"", "\"\\u0007x\""},
        {"8-bit block in 16-bit slots", MakeShape(memtypeSigned8, ValueType::Int8, 2), {0x7F, 0, 0x80, 0xFF}, "[127, -128]", "[127,-128]"},
        {"32-bit block", MakeShape(memtypeSigned32, ValueType::Int32, 2), {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}, "[1, -1]", "[1,-1]"},
        {"bit block reads the station's elements", MakeShape(memtypeUnsigned8, ValueType::Bool, 2, 0), {0xA5, 0, 3, 0}, "[165, 3]", "[165,3]"},
    };
    for (const ReadCase& c : cases) {
        // Sized by the shape, so a row's bytes must fit in it: std::copy does not check the room.
        std::vector<unsigned char> buffer(CountBufferBytes(c.shape), 0);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        GateValue value = ReadBuffer(c.shape, buffer);
        EXPECT_EQ(FormatValue(value, ValueStyle::Plain), c.plain) << c.what;
        EXPECT_EQ(FormatValue(value, ValueStyle::Json), c.json) << c.what;
    }
}

// A view shows the bit pattern in the element's width: a negative value is not sign-extended
// beyond it, an 8-bit block keeps two digits per element; JSON keeps the numbers.
TEST(ValueLayout, ViewsShowTheElementsBitPattern) {
    struct Case {
        const char* what;
        GateShape shape;
        std::vector<unsigned char> bytes;
        ValueView view;
        const char* plain;
        const char* json;
    };
    // The plain form masks to the element's width: -1350 is 0xFABA in 16 bits, not 0xFFFFFABA.
    const Case cases[] = {
        {"signed 16-bit in hex", MakeShape(memtypeSigned16, ValueType::Int16), {0, 0, 0xBA, 0xFA}, ValueView::Hex, "0xFABA", "-1350"},
        {"signed 8-bit in binary", MakeShape(memtypeSigned8, ValueType::Int8), {0, 0, 0x80, 0xFF}, ValueView::Bin, "0b10000000", "-128"},
        {"unsigned 32-bit in hex", MakeShape(memtypeUnsigned32, ValueType::Uint32), {0, 0x5E, 0xD0, 0xB2}, ValueView::Hex, "0xB2D05E00", "3000000000"},
        {"8-bit block in hex", MakeShape(memtypeUnsigned8, ValueType::Uint8, 2), {1, 0, 0xFF, 0}, ValueView::Hex, "[0x01, 0xFF]", "[1,255]"},
        {"decimal is the default", MakeShape(memtypeSigned16, ValueType::Int16), {0, 0, 0xBA, 0xFA}, ValueView::Decimal, "-1350", "-1350"},
    };
    for (const Case& c : cases) {
        std::vector<unsigned char> buffer(CountBufferBytes(c.shape), 0);
        std::copy(c.bytes.begin(), c.bytes.end(), buffer.begin());
        GateValue value = ReadBuffer(c.shape, buffer);
        // The view belongs to the value and is set after the read, so the same buffer can be shown
        // in any view without being read again.
        value.view = c.view;
        EXPECT_EQ(FormatValue(value, ValueStyle::Plain), c.plain) << c.what;
        EXPECT_EQ(FormatValue(value, ValueStyle::Json), c.json) << c.what;
    }
}

// Limits follow the value type, so Uint16 on a signed 16-bit gate takes 0..65535. Decimal input is
// held to a range, hex input to a width: 0x100 needs nine bits and is refused for eight. An empty
// place between commas still counts as a value, which makes "1,,2" three values for a block of
// two.
TEST(ValueLayout, ValuesThatDoNotFitAreRefused) {
    struct Case {
        GateShape shape;
        const char* text;
        const char* why;
    };
    const Case cases[] = {
        {MakeShape(memtypeSigned16, ValueType::Int16), "32768", "'32768' is outside -32768..32767"},
        {MakeShape(memtypeSigned16, ValueType::Uint16), "-1", "'-1' is outside 0..65535"},
        {MakeShape(memtypeUnsigned8, ValueType::Uint8), "0x100", "'0x100' does not fit 8 bits"},
        {MakeShape(memtypeSigned16, ValueType::Int16), "010x", "'010x' is not an integer"},
        {MakeShape(memtypeSigned16, ValueType::Int16), "", "empty value"},
        {MakeShape(memtypeFloat, ValueType::Float), "1.5f", "'1.5f' is not a number"},
        {MakeShape(memtypeFloat, ValueType::Float), "1e999", "'1e999' is outside the float range (-3.4e38..3.4e38)"},
        {MakeShape(memtypeFloat, ValueType::Float), "-4e38", "'-4e38' is outside the float range (-3.4e38..3.4e38)"},
        {MakeShape(memtypeSigned16, ValueType::Bool, 0, 2), "2", "'2' is not a bit value (0/1, true/false, on/off, yes/no)"},
        {MakeShape(memtypeSigned16, ValueType::Int16, 3), "1,2", "the block holds 3 values, 2 given"},
        {MakeShape(memtypeSigned16, ValueType::Int16, 2), "1,,2", "the block holds 2 values, 3 given"},
        {MakeShape(memtypeString, ValueType::String, 0, -1, 4), "abcde", "the string has 5 characters, the gate holds 4"},
    };
    for (const Case& c : cases) {
        GateValue value;
        std::string why;
        EXPECT_FALSE(ParseValueText(c.shape, c.text, value, why)) << c.text;
        // The whole message is compared, so a change of its wording in ParseValueText has to be
        // made here too.
        EXPECT_EQ(why, c.why) << c.text;
    }
}

// Engineers write a bit as a switch reads: every word of each pair gives the same bit.
TEST(ValueLayout, BitWordsInEveryForm) {
    // Bit 4 is addressed, yet the parsed value is 0 or 1 and not 16: the bit number does not shift
    // it.
    const GateShape bit = MakeShape(memtypeUnsigned16, ValueType::Bool, 0, 4);
    const std::pair<const char*, int64_t> words[] = {{"1", 1},    {"true", 1}, {"on", 1}, {"yes", 1},
                                                     {"0", 0},    {"false", 0}, {"off", 0}, {"no", 0}};
    for (const auto& [text, expected] : words) {
        GateValue value;
        std::string why;
        // ASSERT, since after a failed parse there may be no integer for at(0) to return.
        ASSERT_TRUE(ParseValueText(bit, text, value, why)) << text << ": " << why;
        EXPECT_EQ(value.integers.at(0), expected) << text;
    }
}

// A leading zero is common in typed numbers. Base detection as strtol does it with base 0 would
// turn "010" into 8 without any error, so the value itself is checked and not just the success of
// the parse.
TEST(ValueLayout, DecimalIntegersAreNotReadAsOctal) {
    GateValue value;
    std::string why;
    ASSERT_TRUE(ParseValueText(MakeShape(memtypeSigned16, ValueType::Int16), "010", value, why)) << why;
    EXPECT_EQ(value.integers.at(0), 10);
}
}
