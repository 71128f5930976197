/*
 * Walks the banner up to its terminating zero: carriage returns drop out, ASCII passes unchanged,
 * and higher bytes are looked up in a small table.
 */
#include "host/zemhost/commands/banner.h"

namespace {
struct BoxCharacter {
    unsigned char cp437;
    const char* utf8;
};
constexpr BoxCharacter boxCharacters[] = {
    {0xDA, "\u250C"}, {0xC4, "\u2500"}, {0xBF, "\u2510"},
    {0xB3, "\u2502"}, {0xC0, "\u2514"}, {0xD9, "\u2518"},
};
}

std::string ConvertBannerToUtf8(const char* banner) {
    std::string out;
    // Read as unsigned: where char is signed, 0xDA would be negative and pass for ASCII.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(banner); *p; ++p) {
        unsigned char c = *p;
        if (c == '\r') continue;
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const char* replacement = "\uFFFD";   // a byte the banner is not expected to hold
        for (const BoxCharacter& box : boxCharacters)
            if (box.cp437 == c) replacement = box.utf8;
        out += replacement;
    }
    return out;
}
