// Every 32-bit pattern through every block path this CPU has, with and without swapping, and
// through the inline conversions, against the reference conversions. Long: minutes, not part
// of the suite. Prints one line per path and exits non-zero at the first difference.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>
#include "codec/block_codec.h"
#include "codec/siemens_float.h"
#include "tests/support/reference_codec.h"

namespace {
// Runs the block codecs over consecutive patterns in chunks of 65536 and the inline conversions
// one pattern at a time, comparing results with the reference functions bit for bit. main times
// each check through Timed and counts the failures for the exit status. A failed check ends only
// itself; the remaining paths still run.
constexpr uint32_t chunk = 1u << 16;

bool CheckPath(const BlockCodec& codec, bool swap) {
    std::vector<uint32_t> in(chunk), out(chunk), expected(chunk);
    // The counter is 64 bits wide because a 32-bit one would wrap to 0 after the last chunk and
    // never reach 2^32.
    for (uint64_t base = 0; base < (uint64_t{1} << 32); base += chunk) {
        for (uint32_t k = 0; k < chunk; ++k) {
            uint32_t p = static_cast<uint32_t>(base + k);
            // With swap the input is stored reversed, so 0x00000001 goes in as 0x01000000 and the
            // codec's own swap must bring back p. The expected value is therefore the same in both
            // modes.
            in[k] = swap ? __builtin_bswap32(p) : p;
            expected[k] = ReferenceSiemensToIeee(p);
        }
        codec.siemensToIeee(reinterpret_cast<uint8_t*>(out.data()), reinterpret_cast<const uint8_t*>(in.data()),
                            chunk, swap);
        if (std::memcmp(out.data(), expected.data(), chunk * sizeof(uint32_t)) != 0) {
            // Lists each differing pattern of this chunk before giving up; later chunks are not
            // tried.
            for (uint32_t k = 0; k < chunk; ++k)
                if (out[k] != expected[k])
                    std::printf("%s%s: pattern 0x%08x gives 0x%08x, the reference 0x%08x\n", codec.name,
                                swap ? " swapped" : "", static_cast<unsigned>(base + k), out[k], expected[k]);
            return false;
        }
    }
    return true;
}

bool CheckInline() {
    for (uint64_t p = 0; p < (uint64_t{1} << 32); ++p) {
        uint32_t a = static_cast<uint32_t>(p);
        if (SiemensToIeee(a) != ReferenceSiemensToIeee(a) || IeeeToSiemens(a) != ReferenceIeeeToSiemens(a)) {
            std::printf("inline: pattern 0x%08x differs\n", a);
            return false;
        }
    }
    return true;
}
}

int main() {
    int failures = 0;
    auto Timed = [&](const char* what, auto check) {
        auto t0 = std::chrono::steady_clock::now();
        bool ok = check();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-24s %s over 2^32 patterns (%.1f s)\n", what, ok ? "equal" : "DIFFERENT", s);
        // Flushed per check, since one can take minutes and buffered output would hide the
        // progress.
        std::fflush(stdout);
        failures += !ok;
    };
    Timed("inline conversions", CheckInline);
    for (CodecPath p : {CodecPath::Scalar, CodecPath::Sse2, CodecPath::Avx2}) {
        const BlockCodec* codec = BlockCodecFor(p);
        // A null codec is skipped: it prints no line and does not count as a failure.
        if (!codec) continue;
        for (bool swap : {false, true}) {
            char what[32];
            std::snprintf(what, sizeof what, "%s%s", codec->name, swap ? " swapped" : "");
            Timed(what, [&] { return CheckPath(*codec, swap); });
        }
    }
    return failures == 0 ? 0 : 1;
}
