// The header every request to the card carries.
#pragma once
#include <cstdint>
#include "card/outstanding.h"
#include "instance_area.h"

// Fills the request header and takes the next message number, which it returns; `record` is
// the instance's OutstandingOf, looked up once for the exchange.
uint8_t StartRequest(InstanceArea* area, OutstandingRecord* record, uint8_t command, uint8_t length);
// Logs `format` with the request's CR, index, subindex, type and service (data bytes 0, 2-3,
// 4, 6, 7).
[[gnu::noinline, gnu::cold]] void LogRequestFields(const char* format, const InstanceArea* area);
