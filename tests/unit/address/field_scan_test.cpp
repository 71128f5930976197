// The address fields' fast reading against the C library's scan with the same format, on
// texts made of the characters that matter (digits, hex letters, blanks, signs, x, the end).
// tests/long/scan_compare runs the same comparison over many millions of texts.
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdint>
#include <string>
#include "address/field_scan.h"

namespace {
const char* const formats[] = {"%03u", "%02x", "%01X", "%02u"};

void ExpectSameAsScanf(const char* text, const char* format) {
    unsigned expected = 0;
    bool scanned = std::sscanf(text, format, &expected) == 1;
    int32_t got = -7;
    ASSERT_EQ(ScanField(text, format, got), scanned) << "'" << text << "' " << format;
    if (scanned) ASSERT_EQ(got, static_cast<int32_t>(expected)) << "'" << text << "' " << format;
}
}

TEST(FieldScan, EqualsTheCLibrarysScanOnChosenTexts) {
    const char* texts[] = {"",    "0",   "00",  "000", "12",   "123",  "1234", "9",   "a",    "A0",  "fF",
                           "0x",  "0X1", "0xA", "x1",  " 12",  "\t7",  "+1",   "-1",  "-0x1", "1 2", "g",
                           "1g",  "F2",  "FF",  "2F",  "0a",   "999",  "25a",  "+",   "-",    " ",   "0x0x",
                           "00x", "A",   "a1b", "\n5", "12\n", "0XFF", "-ff",  "+0x", "08",   "80",  "0b1"};
    for (const char* text : texts)
        for (const char* format : formats) ExpectSameAsScanf(text, format);
}

TEST(FieldScan, EqualsTheCLibrarysScanOnRandomTexts) {
    const char alphabet[] = "0123456789abcdefABCDEFxX +-\t_g";
    uint32_t x = 0x2545F491u;
    char text[6];
    for (int round = 0; round < 200000; ++round) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        int length = static_cast<int>(x % 6);
        uint32_t y = x;
        for (int i = 0; i < length; ++i) {
            y = y * 1103515245u + 12345u;
            text[i] = alphabet[(y >> 16) % (sizeof alphabet - 1)];
        }
        text[length] = '\0';
        ExpectSameAsScanf(text, formats[round % 4]);
    }
}
