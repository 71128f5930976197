// The card's communication state: one entry per CR, and whether the card is in the token ring.
#pragma once
#include <cstdint>
#include "codes.h"
#include "instance_area.h"

[[gnu::noinline]] ResultCode AutoCheckCommState(InstanceArea* area);
// After fault ALI_F_VFD_WRONG_STATE: resultRefused once the card is in the token ring,
// resultError otherwise.
ResultCode WaitForTokenRing(InstanceArea* area, uint8_t fault);
