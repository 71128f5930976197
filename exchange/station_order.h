// Values in the message data stand in the station's byte order; these move them between
// that order and the host's, swapping where the CR or the instance asks for it.
#pragma once
#include <cstdint>

uint16_t TakeStation16(const uint8_t* data, uint32_t offset, bool swap);
void PutStation16(uint8_t* data, uint32_t offset, uint16_t value, bool swap);
uint32_t TakeStation32(const uint8_t* data, uint32_t offset, bool swap);
void PutStation32(uint8_t* data, uint32_t offset, uint32_t value, bool swap);
