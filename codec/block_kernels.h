// The codecs of each path, for the choice in block_codec.cpp. Declarations only: a vector
// unit that took an inline function from a header could give the plain path its copy.
#pragma once
#include <cstdint>
#include "codec/block_codec.h"

extern const BlockCodec scalarBlockCodec;
extern const BlockCodec sse2BlockCodec;
extern const BlockCodec avx2BlockCodec;

// The scalar kernels, also for the elements a vector path leaves over.
void SwapBlock16Scalar(uint8_t* out, const uint8_t* in, uint32_t n);
void SwapBlock32Scalar(uint8_t* out, const uint8_t* in, uint32_t n);
void SiemensBlockScalar(uint8_t* out, const uint8_t* in, uint32_t n, bool swap);
