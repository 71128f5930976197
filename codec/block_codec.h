// Whole blocks of values between the station's bytes and the host's slots, in the widest
// form the CPU has. Each path gives the same bytes as the scalar one; which one runs is
// chosen once, from what the CPU reports, unless RARUR_CODEC=scalar (or sse2) in the
// environment holds it to a narrower one, for diagnosis.
#pragma once
#include <cstdint>

enum class CodecPath : uint8_t { Scalar, Sse2, Avx2 };

struct BlockCodec {
    CodecPath path;
    const char* name;
    // n 16-bit or 32-bit values, most significant byte first in `in`, into host order.
    void (*swap16)(uint8_t* out, const uint8_t* in, uint32_t n);
    void (*swap32)(uint8_t* out, const uint8_t* in, uint32_t n);
    // n Siemens values into IEEE singles (SiemensToIeee), each swapped first when swap is set.
    void (*siemensToIeee)(uint8_t* out, const uint8_t* in, uint32_t n, bool swap);
};

const BlockCodec& ActiveBlockCodec();
// The choice itself: the widest path the CPU has, held down to the one `asked` names
// ("scalar", "sse2"); null or another name holds nothing down.
const BlockCodec& ChooseBlockCodec(const char* asked);
// The path's codec, or null when this CPU (or this build) does not have it.
const BlockCodec* BlockCodecFor(CodecPath path);
