// What every card gate's exchange needs first: the board up, and the gate's CR not marked down.
#pragma once
#include <cstdint>
#include "codes.h"
#include "instance_area.h"

// resultDone when the request may go out; otherwise the result to return.
ResultCode ReadyForRequest(InstanceArea* area, int32_t cr);
