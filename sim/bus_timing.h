// How long a confirmed exchange occupies the bus (the public PROFIBUS figures, see bus_timing.cpp).
#pragma once
#include <cstdint>

namespace cifsim {
// The bus time of one confirmed exchange, in microseconds (0 when `baudRate` is 0).
uint64_t BusTimeMicros(uint32_t baudRate, unsigned requestDataBytes, unsigned replyDataBytes);
}
