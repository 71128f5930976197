// The scalar path: every CPU has it, a plain i686 included.
#include "codec/block_kernels.h"
#include "codec/byte_swap.h"
#include "codec/siemens_float.h"
#include "codec/unaligned.h"

// The extern declaration in block_kernels.h gives this const table external linkage; without it
// the name would be local here.
const BlockCodec scalarBlockCodec = {CodecPath::Scalar, "scalar", SwapBlock16Scalar, SwapBlock32Scalar,
                                     SiemensBlockScalar};

void SwapBlock16Scalar(uint8_t* out, const uint8_t* in, uint32_t n) {
    // Each value is loaded whole before its store, so out may equal in.
    for (uint32_t k = 0; k < n; ++k) Store16(out, 2 * k, SwapShort(Load16(in, 2 * k)));
}

void SwapBlock32Scalar(uint8_t* out, const uint8_t* in, uint32_t n) {
    for (uint32_t k = 0; k < n; ++k) Store32(out, 4 * k, SwapLong(in + 4 * k));
}

void SiemensBlockScalar(uint8_t* out, const uint8_t* in, uint32_t n, bool swap) {
    if (swap) {
        // Bytes 01 40 00 00 become 0x01400000, exponent 1 and fraction 0.5, giving 0x3F800000,
        // which is 1.0.
        for (uint32_t k = 0; k < n; ++k) Store32(out, 4 * k, SiemensToIeee(SwapLong(in + 4 * k)));
    } else {
        for (uint32_t k = 0; k < n; ++k) Store32(out, 4 * k, SiemensToIeee(Load32(in, 4 * k)));
    }
}
