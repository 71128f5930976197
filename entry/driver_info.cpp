// Function 14: what the host learns of the driver before it starts any instance.
#include "codes.h"
#include "entry/entry.h"

namespace {
constexpr int32_t firstCodeValue = 70;
constexpr int32_t secondCodeValue = 2;
constexpr int32_t thirdCodeValue = 3;
}

// The host may ask before it has allocated any area: that is how it learns areaSize. The two
// words between secondCode and thirdCode are the host's and stay as they are.
ResultCode DriverInfo(CallRecord* call) {
    auto* info = static_cast<DriverInfoRecord*>(call->params);
    info->firstCode = firstCodeValue;
    info->shortName = driverShortName;
    info->banner = driverBanner;
    info->areaSize = static_cast<int32_t>(sizeof(InstanceArea));
    info->secondCode = secondCodeValue;
    info->thirdCode = thirdCodeValue;
    return resultDone;
}

const char driverShortName[] = "Profibus FMS/FDL (Hilscher)";

// Code page 437: the box-drawing characters are single bytes.
const char driverBanner[] =
    "\r\n"
    "\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF        \r\n"
    "\xB3  RARUR:  PROFIBUS (FMS, FDL) on Hilscher card    (32 bit driver) \xB3        \r\n"
    "\xC0\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9        \r\n";
static_assert(sizeof(driverBanner) == 236 + 1, "the banner is 236 bytes and its zero");
