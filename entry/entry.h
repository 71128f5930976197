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
// At the end of an instance, how many stale replies it dropped, if any; before the mutex closes.
void ReportStaleReplies(InstanceArea* area);
ResultCode WarmStart(CallRecord* call);

// The banner text DriverInfo hands out (236 bytes, code page 437).
extern const char driverBanner[];
extern const char driverShortName[];
