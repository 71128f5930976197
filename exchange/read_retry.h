// A read request, tried again after each failure.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"

// The result of the first successful attempt, or that of the last failed one. answerValueBytes:
// the value bytes the caller takes from a positive reply, which must carry at least as many.
ResultCode ReadWithRetries(const GateRecord::ExchangeView* gate, InstanceArea* area, uint32_t answerValueBytes);
