// The initialization file's fields read as the C library's scan reads them with the same
// formats: the count converted and every converted field, for hand-picked lines and for many
// random ones from the characters that matter (digits, signs, spaces of every kind, the
// separators, letters, line ends).
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "config/line_fields.h"

namespace {
// Reads one line with ScanCrLine and ScanKeyNumber and again with sscanf, and demands the same
// outcome from both. The C library supplies the expected values, so a test case is nothing but a
// line. One test passes in a fixed list, the other 200000 generated lines. A failed ASSERT leaves
// only this helper, so a caller that wants to stop has to ask for failures itself.
void ExpectSameAsTheScan(const std::string& line) {
    SCOPED_TRACE("line \"" + line + "\"");
    CrLineFields ours{};
    CrLineFields scanned{};
    const int count = ScanCrLine(line.c_str(), &ours);
    const int expected = std::sscanf(line.c_str(), "%c = %ld, %c, %c, %ld, %lu", &scanned.letter, &scanned.cr,
                                     &scanned.protocol, &scanned.format, &scanned.bias, &scanned.swap);
    // For an empty line sscanf returns -1 rather than 0, as the input ends before the first
    // conversion, and ScanCrLine must do the same.
    ASSERT_EQ(count, expected);
    if (expected >= 1) EXPECT_EQ(ours.letter, scanned.letter);
    if (expected >= 2) EXPECT_EQ(ours.cr, scanned.cr);
    if (expected >= 3) EXPECT_EQ(ours.protocol, scanned.protocol);
    if (expected >= 4) EXPECT_EQ(ours.format, scanned.format);
    if (expected >= 5) EXPECT_EQ(ours.bias, scanned.bias);
    if (expected >= 6) EXPECT_EQ(ours.swap, scanned.swap);
    for (const char* key : {"CARD", "SWAP", "CONVERT"}) {
        long value = 0;
        long scannedValue = 0;
        const std::string format = std::string(key) + "=%ld";
        // Both 0 and -1 mean not taken, since ScanKeyNumber only answers yes or no.
        const bool took = std::sscanf(line.c_str(), format.c_str(), &scannedValue) == 1;
        ASSERT_EQ(ScanKeyNumber(line.c_str(), key, &value), took) << key;
        if (took) EXPECT_EQ(value, scannedValue) << key;
    }
}

TEST(LineFields, HandPickedLinesReadAsTheScanReadsThem) {
    // The large numbers lie at or just beyond the limits of 32 and 64 bits, such as 2147483648,
    // which is 2 to the power 31.
    const char* lines[] = {
        "", "\n", " ", "A", "A=", "A = ", "A = 5", "A = 5,", "A = 5, 7", "A = 5, 7, N", "A = 5, 7, N, 0",
        "A = 5, 7, N, 0, 1\n", "A=5,7,N,0,1", "A\t=\t5,\t7,\tN,\t-7,\t1\n", "A = 5 , 7, N, 0\n", "A = +5, 7, N, -0, -0",
        "A = -5, 7, N, +12, +1", "A = 5, 7, N, 0, -1", "A = 5, 7, N, 0, 18446744073709551616",
        "A = 4294967301, 7, N, 0", "A = 2147483648, 7, N, 0", "A = -2147483649, 7, N, 0",
        "A = 9223372036854775808, 7,", "A = -9223372036854775809, 7,", "A = 99999999999999999999999",
        "A = -, 7, N, 0", "A = +-5, 7, N, 0", "A = 5,, N, 0", "A = 5, ,, N, 0", "A = 5, 7,N,0,1", " = 5, 7, N, 0",
        "= = 5, 7, N, 0", "A = 5, 7, N, 0x10, 1", "A = 5, 7, N, 0, 1x", "A =\v\f\r5, 7, N, 0", "A = 5\n, 7, N, 0",
        "\xFF = 5, 7, N, 0\n", "CARD=1", "CARD= 2", "CARD=\t-3", "CARD = 1", "card=1", "CARD=", "CARD=x",
        "CARD=4294967296", "CARD=18446744073709551617", "CARD=-9223372036854775809", "SWAP=0\r\n", "SWAP=+1",
        "CONVERT=1", "CONVERT=-", "CONVERT", "CONVERTX=1",
    };
    for (const char* line : lines) ExpectSameAsTheScan(line);
}

TEST(LineFields, RandomLinesReadAsTheScanReadsThem) {
    const std::string alphabet = "0123456789+- \t\v\f\r\n=,,,,==AN7SPFC";
    // The alphabet lacks letters of all three keys, so key lines can come only from these starts.
    const std::string starts[] = {"", "A = ", "A = 5, ", "A = 5, 7, N, ", "CARD=", "SWAP=", "CONVERT="};
    // The fixed seed gives the same lines in every run, so a failure can be repeated.
    std::mt19937 random(20270104);
    for (int n = 0; n < 200000; ++n) {
        std::string line = starts[random() % (sizeof starts / sizeof starts[0])];
        const int length = static_cast<int>(random() % 29);
        for (int i = 0; i < length; ++i) line += alphabet[random() % alphabet.size()];
        ExpectSameAsTheScan(line);
        if (HasFatalFailure() || HasNonfatalFailure()) return;
    }
}
}  // namespace
