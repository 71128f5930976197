// PLACEHOLDER: replaced by the real implementation
#include "zem_main.h"
#include "entry/entry.h"
extern "C" int32_t ZEM_CALL ZemMain(CallRecord*) { return 2; }
int32_t ReqSem(InstanceArea*) { return 2; }
int32_t RelSem(InstanceArea*) { return 2; }
int32_t DriverInfo(CallRecord*) { return 2; }
const char driverBanner[] = "";
const char driverShortName[] = "";
