// A read request, tried again after each failure.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"

// The result of the first successful attempt, or that of the last failed one.
ResultCode ReadWithRetries(const GateRecord::ExchangeView* gate, InstanceArea* area);
