// The function table of ZemMain and the functions that live beside it.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"

ResultCode ReqSem(InstanceArea* area);
ResultCode RelSem(InstanceArea* area);
ResultCode DriverInfo(CallRecord* call);
ResultCode ColdStart(CallRecord* call);
ResultCode EndZem(CallRecord* call);
// Function 11: EndZem, after saying how many stale replies the instance dropped, if any.
ResultCode EndInstance(CallRecord* call);
ResultCode WarmStart(CallRecord* call);

// The banner text DriverInfo hands out (236 bytes, code page 437).
extern const char driverBanner[];
extern const char driverShortName[];
