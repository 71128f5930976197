// The function table of ZemMain and the functions that live beside it.
#pragma once
#include <cstdint>
#include "host_records.h"
#include "instance_area.h"

int32_t ReqSem(InstanceArea* area);
int32_t RelSem(InstanceArea* area);
int32_t DriverInfo(CallRecord* call);
int32_t ColdStart(CallRecord* call);
int32_t EndZem(CallRecord* call);
// Function 11: EndZem, after saying how many stale replies the instance dropped, if any.
int32_t EndInstance(CallRecord* call);
int32_t WarmStart(CallRecord* call);

// The banner text DriverInfo hands out (236 bytes, code page 437).
extern const char driverBanner[];
extern const char driverShortName[];
