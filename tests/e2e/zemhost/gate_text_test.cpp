// Gate texts, CSV records, timestamps and the banner as zemhost reads and writes them.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "host/zemhost/commands/banner.h"
#include "host/zemhost/driver/gate_list.h"
#include "host/zemhost/driver/gate_arg.h"
#include "host/zemhost/output/timestamp.h"

namespace {
// Rows without a type suffix show the type being taken from the address itself: A301005 gives
// Int16, A6010057 gives Bool, BS0200040 gives String. Object names such as AO00_SPEED carry no
// such hint, so their rows name a type.
TEST(GateText, AddressTypeAndBlockSize) {
    struct Case {
        const char* text;
        const char* address;
        ValueType type;
        // Tells a type written in the text from one derived from the address; a view alone, as in
        // A301100:hex, leaves it false.
        bool typeGiven;
        bool isBlock;
        int32_t count;
        // The default lets rows that name no view omit this last field and still have Decimal
        // checked.
        ValueView view = ValueView::Decimal;
    };
    // Suffixes are matched without regard to case (Float, HEX), and an address may contain spaces.
    // In A303000:int16:bin[8] the parser has to strip the count, the view and the type to leave
    // A303000, with count 8.
    const Case cases[] = {
        {"A301005", "A301005", ValueType::Int16, false, false, 1},
        {"A6010057", "A6010057", ValueType::Bool, false, false, 1},
        {"A501005", "A501005", ValueType::Uint8, false, false, 1},
        {"BS0200040", "BS0200040", ValueType::String, false, false, 1},
        {"A301005:uint16", "A301005", ValueType::Uint16, true, false, 1},
        {"AO00_SPEED:Float", "AO00_SPEED", ValueType::Float, true, false, 1},
        {"B601700:uint16[64]", "B601700", ValueType::Uint16, true, true, 64},
        {"A801000[2]", "A801000", ValueType::Float, false, true, 2},
        {"$05commstate", "$05commstate", ValueType::Control, false, false, 1},
        {"AO00 MOTOR ON:bool", "AO00 MOTOR ON", ValueType::Bool, true, false, 1},
        // A view stands last, before or after a block's count.
        {"A301100:hex", "A301100", ValueType::Int16, false, false, 1, ValueView::Hex},
        {"A303000:int16:bin[8]", "A303000", ValueType::Int16, true, true, 8, ValueView::Bin},
        {"A303000[8]:HEX", "A303000", ValueType::Int16, false, true, 8, ValueView::Hex},
        {"AO00_SPEED:float:dec", "AO00_SPEED", ValueType::Float, true, false, 1, ValueView::Decimal},
    };
    for (const Case& c : cases) {
        GateArg arg;
        std::string why;
        // A failed parse ends the whole test here, since the field checks below would only compare
        // leftovers.
        ASSERT_TRUE(ParseGateArg(c.text, arg, why)) << c.text << ": " << why;
        EXPECT_EQ(arg.address, c.address) << c.text;
        EXPECT_EQ(arg.type, c.type) << c.text;
        EXPECT_EQ(arg.typeGiven, c.typeGiven) << c.text;
        EXPECT_EQ(arg.isBlock, c.isBlock) << c.text;
        EXPECT_EQ(arg.count, c.count) << c.text;
        EXPECT_EQ(arg.view, c.view) << c.text;
    }
}

TEST(GateText, MistakesAreNamed) {
    struct Case {
        const char* text;
        const char* why;
    };
    // The bracket rows separate two mistakes: A301005] closes what was never opened, while
    // A30[3]000 counts as unclosed because its ']' is not at the end.
    const Case cases[] = {
        {"AO00_SPEED", "gate AO00_SPEED: an object-name gate needs its type, for example AO00_SPEED:float"},
        {"A301005:double", "gate A301005:double: unknown type 'double' (bool, int8, uint8, int16, uint16, int32, uint32, float, string; views hex, bin)"},
        {"A301005[0]", "gate A301005[0]: block size must be a number from 1 to 65535"},
        {"A301005[-3]", "gate A301005[-3]: block size must be a number from 1 to 65535"},
        {"A301005[4x]", "gate A301005[4x]: block size must be a number from 1 to 65535"},
        {"A301005]", "gate A301005]: ']' without '['"},
        {"A303000[8", "gate A303000[8: '[' without ']'"},
        {"A30[3]000", "gate A30[3]000: '[' without ']'"},
        {":int16", "gate :int16: no address"},
    };
    for (const Case& c : cases) {
        GateArg arg;
        std::string why;
        EXPECT_FALSE(ParseGateArg(c.text, arg, why)) << c.text;
        // The full text is compared, so rewording a message or adding a type to its list means
        // changing the row too.
        EXPECT_EQ(why, c.why);
    }
}

// As the messages show, data type 3 is signed 16-bit and 6 unsigned 16-bit. Uint16 is accepted on
// 3, so signedness need not match, but float is refused on 6 although both are numbers.
TEST(GateText, TypesFitDataTypesByKind) {
    std::string why;
    EXPECT_TRUE(CheckTypeFitsMemtype(ValueType::Uint16, 3, false, why));
    EXPECT_TRUE(CheckTypeFitsMemtype(ValueType::Bool, 6, true, why));
    EXPECT_FALSE(CheckTypeFitsMemtype(ValueType::Float, 6, false, why));
    EXPECT_EQ(why, "type float does not fit the gate's data type, unsigned 16-bit");
    EXPECT_FALSE(CheckTypeFitsMemtype(ValueType::Bool, 3, false, why));
    // The string is shared by all the checks, so this also proves that a second failure replaces
    // the earlier message.
    EXPECT_EQ(why, "type bool does not fit the gate's data type, signed 16-bit");
}

TEST(GateList, CsvRecords) {
    struct Case {
        const char* record;
        bool ok;
        std::vector<std::string> fields;
    };
    // A trailing comma yields a last empty field, and an empty record is one empty field, not
    // none. Inside quotes a comma is text and a doubled quote stands for one; a quote left open
    // fails the record.
    const Case cases[] = {
        {"speed,A801000,float,", true, {"speed", "A801000", "float", ""}},
        {"\"mode, Philips\",B601000,,", true, {"mode, Philips", "B601000", "", ""}},
        {"\"say \"\"hi\"\"\",x", true, {"say \"hi\"", "x"}},
        {"", true, {""}},
        {"\"open,A301000", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> fields;
        EXPECT_EQ(SplitCsvRecord(c.record, fields), c.ok) << c.record;
        // What a failed split leaves in the fields is not pinned down.
        if (c.ok) EXPECT_EQ(fields, c.fields) << c.record;
    }
}

TEST(Timestamp, IsoUtcWithMilliseconds) {
    EXPECT_EQ(FormatIsoTimestamp(0), "1970-01-01T00:00:00.000Z");
    // The input is milliseconds since 1970: 951782400 s is midnight of the leap day in 2000, a
    // century year that has one, and the remaining 123 become the fraction.
    EXPECT_EQ(FormatIsoTimestamp(951782400123), "2000-02-29T00:00:00.123Z");
    EXPECT_EQ(FormatIsoTimestamp(1797583445678), "2026-12-18T08:44:05.678Z");
    EXPECT_EQ(FormatIsoTimestamp(4102444799999), "2099-12-31T23:59:59.999Z");
}

TEST(Banner, BoxCharactersBecomeUnicodeAndLineEndsPlain) {
    // Each CR LF becomes a bare LF, and 0xFE, which is no box character, becomes the replacement
    // character U+FFFD.
    EXPECT_EQ(ConvertBannerToUtf8("\r\n\xDA\xC4\xBF\r\n\xB3 x \xB3\r\n\xC0\xC4\xD9\r\n\xFE"),
              "\n\u250C\u2500\u2510\n\u2502 x \u2502\n\u2514\u2500\u2518\n\uFFFD");
}
}
