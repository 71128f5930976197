// Encoding of a station's values: element sizes by data type, byte order, the Siemens float.
#pragma once
#include <cstdint>
#include "sim/card_state.h"

namespace cifsim {

unsigned ElementBytes(uint8_t dataType);  // 0 for strings and unknown types
// Writes or reads an unsigned value of `bytes` bytes in the given order.
void PutUnsigned(uint8_t* at, unsigned bytes, uint64_t value, bool msbFirst);
uint64_t TakeUnsigned(const uint8_t* at, unsigned bytes, bool msbFirst);
// A number as the object's data type stores it, at element `element`. False when out of range.
bool EncodeNumber(const SimStation& station, SimObject& object, uint16_t element, double value);
bool DecodeNumber(const SimStation& station, const SimObject& object, uint16_t element, double& value);

}  // namespace cifsim
