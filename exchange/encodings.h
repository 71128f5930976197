// Value encodings: byte order, the Siemens float format, element sizes by memtype.
#pragma once
#include <cstdint>
#include "instance_area.h"

uint16_t SwapShort(uint16_t w);
uint32_t SwapLong(const uint8_t* p);
uint32_t SiemensToIeee(uint32_t a);
uint32_t IeeeToSiemens(uint32_t a);

// Bytes of one element in a message and width of the host's value; 0 for an unknown memtype.
uint8_t BytesPerType(int32_t memtype);
uint8_t BitsPerType(int32_t memtype);

bool SwapApplies(const InstanceArea* area, uint8_t cr);
bool SiemensApplies(const InstanceArea* area, uint8_t cr, int32_t memtype);
