// Report of a negative reply from the card, shared by the request exchange and the lookup.
#pragma once
#include <cstdint>
#include "codes.h"
#include "instance_area.h"

// Where the details of a negative reply stand: reply data from byte `offset` on, except that
// the first `copySize` of them are read from the caller's copy when there is one.
struct FaultDetails {
    const InstanceArea* area;
    uint32_t offset;
    const uint8_t* copy;
    uint32_t copySize;
};

// Logs fault f (nonzero, not ALI_F_VFD_WRONG_STATE) with its details. resultRefused for the
// faults a later try may cure (card initializing, remote error class 3 code 1), resultError
// for the others.
ResultCode ReportReplyFault(uint8_t f, const FaultDetails& details);
