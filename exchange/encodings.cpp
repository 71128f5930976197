// PLACEHOLDER: replaced by the real implementation
#include "exchange/encodings.h"
uint16_t SwapShort(uint16_t w) { return w; }
uint32_t SwapLong(const uint8_t*) { return 0; }
uint32_t SiemensToIeee(uint32_t a) { return a; }
uint32_t IeeeToSiemens(uint32_t a) { return a; }
uint8_t BytesPerType(int32_t) { return 0; }
uint8_t BitsPerType(int32_t) { return 0; }
bool SwapApplies(const InstanceArea*, uint8_t) { return false; }
bool SiemensApplies(const InstanceArea*, uint8_t, int32_t) { return false; }
