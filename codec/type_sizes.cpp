/*
 * Looks up element sizes in two parallel tables indexed by memtype.
 */
#include "codec/type_sizes.h"

namespace {
constexpr int typeTableSize = 12;
constexpr uint8_t bytesPerType[typeTableSize] = {0, 1, 1, 2, 4, 1, 2, 4, 4, 0, 0, 0};
constexpr uint8_t bitsPerType[typeTableSize] = {0, 16, 16, 16, 32, 16, 16, 32, 32, 0, 0, 0};
}

uint8_t BytesPerType(int32_t memtype) {
    // The unsigned cast turns -1 into 4294967295, so one comparison rejects both ends.
    return static_cast<uint32_t>(memtype) < typeTableSize ? bytesPerType[memtype] : 0;
}

uint8_t BitsPerType(int32_t memtype) {
    return static_cast<uint32_t>(memtype) < typeTableSize ? bitsPerType[memtype] : 0;
}
