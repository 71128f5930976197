#include "address/field_scan.h"
#include <cstdio>

namespace {
unsigned DigitValue(char c, unsigned base);
}

// A field that starts with a digit is read here, as the scan would read it: digits of the
// base up to the width, stopping early at any other character. Everything else (blanks, a
// sign, a 0x prefix, no digit at all) goes to the C library's scan itself.
bool ScanField(const char* at, const char* format, int32_t& value) {
    const int width = format[2] - '0';
    const unsigned base = format[3] == 'u' ? 10 : 16;
    const unsigned first = DigitValue(at[0], base);
    const bool prefixed = base == 16 && width >= 2 && at[0] == '0' && (at[1] == 'x' || at[1] == 'X');
    if (first < base && !prefixed) {
        unsigned scanned = first;
        for (int i = 1; i < width; ++i) {
            const unsigned digit = DigitValue(at[i], base);
            if (digit >= base) break;
            scanned = scanned * base + digit;
        }
        value = static_cast<int32_t>(scanned);
        return true;
    }
    unsigned scanned = 0;
    if (std::sscanf(at, format, &scanned) != 1) return false;
    value = static_cast<int32_t>(scanned);
    return true;
}

namespace {
// The digit's value, or base and above for a character that is no digit of the base.
unsigned DigitValue(char c, unsigned base) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (base == 16 && c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (base == 16 && c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return base;
}
}
