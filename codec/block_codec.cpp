/*
 * Selects one table of block kernels and keeps its address for later calls. ActiveBlockCodec
 * passes the environment setting to ChooseBlockCodec, which tries paths from the permitted limit
 * downwards through BlockCodecFor; CpuHas must approve a path before its table is handed out. The
 * cached pointer is the only state the threads share.
 */
#include "codec/block_codec.h"
#include <atomic>
#include <cstdlib>
#include <cstring>
#include "codec/block_kernels.h"

namespace {
std::atomic<const BlockCodec*> active{nullptr};

bool CpuHas(CodecPath path);
}

// The choice is the same whichever thread makes it first, so a race only repeats it.
const BlockCodec& ActiveBlockCodec() {
    const BlockCodec* codec = active.load(std::memory_order_acquire);
    if (codec == nullptr) {
        codec = &ChooseBlockCodec(std::getenv("RARUR_CODEC"));
        active.store(codec, std::memory_order_release);
    }
    return *codec;
}

const BlockCodec* BlockCodecFor(CodecPath path) {
    // Checked before the switch, so a vector table never reaches a CPU lacking its instructions.
    if (!CpuHas(path)) return nullptr;
    switch (path) {
    case CodecPath::Scalar:
        return &scalarBlockCodec;
#if defined(__i386__) || defined(__x86_64__)
    case CodecPath::Sse2:
        return &sse2BlockCodec;
    case CodecPath::Avx2:
        return &avx2BlockCodec;
#endif
    default:
        return nullptr;
    }
}

const BlockCodec& ChooseBlockCodec(const char* asked) {
    CodecPath limit = CodecPath::Avx2;
    if (asked != nullptr && std::strcmp(asked, "scalar") == 0) limit = CodecPath::Scalar;
    if (asked != nullptr && std::strcmp(asked, "sse2") == 0) limit = CodecPath::Sse2;
    // Relies on CodecPath running from narrow to wide: with limit 2 on an SSE2-only CPU, 2 yields
    // null and 1 is returned. Scalar, 0, skips the loop.
    for (int p = static_cast<int>(limit); p > 0; --p) {
        if (const BlockCodec* codec = BlockCodecFor(static_cast<CodecPath>(p))) return *codec;
    }
    return scalarBlockCodec;
}

namespace {
bool CpuHas(CodecPath path) {
    if (path == CodecPath::Scalar) return true;
#if defined(__i386__) || defined(__x86_64__)
    // Called before any constructor may have run (a DLL's first call), so initialised here.
    __builtin_cpu_init();
    if (path == CodecPath::Sse2) return __builtin_cpu_supports("sse2");
    if (path == CodecPath::Avx2) return __builtin_cpu_supports("avx2");
#endif
    return false;
}
}
