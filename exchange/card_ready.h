// What every card gate's exchange needs first: the board up, and the gate's CR not marked down.
#pragma once
#include <cstdint>
#include "host_records.h"

// resultDone when the request may go out; otherwise the result to return.
int32_t ReadyForRequest(CallRecord* call, int32_t cr);
