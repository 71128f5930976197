// The address fields' fast reading against the C library's scan, over random texts of the
// characters that matter. Long: the count comes from the command line (default 50 million).
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include "address/field_scan.h"

// Draws a short text and one of four formats per round from a xorshift generator with a fixed
// seed, so a run with the same count repeats exactly. The first disagreement between ScanField and
// sscanf is printed and ends the run with 1.
int main(int argc, char** argv) {
    const unsigned long long rounds = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50000000ull;
    const char* const formats[] = {"%03u", "%02x", "%01X", "%02u"};
    const char alphabet[] = "0123456789abcdefABCDEFxX +-\t\n\v_gG.";
    uint64_t x = 0x9E3779B97F4A7C15ull;
    char text[8];
    unsigned long long fast = 0;
    for (unsigned long long round = 0; round < rounds; ++round) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        int length = static_cast<int>(x % 8);
        // The low three bits chose the length, 0 to 7; the bits above them are read as base-34
        // digits, one per character, leaving out the alphabet's terminating null.
        uint64_t y = x >> 3;
        for (int i = 0; i < length; ++i, y /= (sizeof alphabet - 1)) text[i] = alphabet[y % (sizeof alphabet - 1)];
        text[length] = '\0';
        const char* format = formats[(x >> 60) & 3];
        unsigned expected = 0;
        bool scanned = std::sscanf(text, format, &expected) == 1;
        int32_t got = 0;
        bool read = ScanField(text, format, got);
        // Values are compared only when both accept the text.
        if (read != scanned || (read && got != static_cast<int32_t>(expected))) {
            std::printf("'%s' with %s: %d %d, the C library %d %u\n", text, format, read, got, scanned, expected);
            return 1;
        }
        fast += text[0] >= '0' && text[0] <= '9';
    }
    std::printf("%llu texts equal to the C library's scan (%llu starting with a digit)\n", rounds, fast);
    return 0;
}
