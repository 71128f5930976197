/*
 * Takes both sizes from what GateTypeOf gives for the memtype.
 */
#include "codec/type_sizes.h"
#include "gate_types.h"

uint8_t BytesPerType(int32_t memtype) { return GateTypeOf(memtype).elementBytes; }

uint8_t BitsPerType(int32_t memtype) { return GateTypeOf(memtype).hostBits; }
