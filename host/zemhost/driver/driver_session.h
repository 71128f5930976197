// One instance of the driver as zemhost runs it: the loaded library, the instance's area,
// cold start and end, and every call through ZemMain.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "include/function_number.h"
#include "host/zemhost/platform/driver_library.h"
#include "include/host_records.h"

struct DriverSession {
    ZemMainFunction zemMain = nullptr;
    std::vector<unsigned char> area;
    int32_t instance = 1;
    bool started = false;
    bool onDefaults = false;   // the cold start found no usable initialization file
    int32_t timeoutMs = 0;     // the mailbox timeout given at the start (0: the driver's default)
};

// The result of one call and the driver's last log line during it (empty when it logged
// nothing), which is its reason when the call was refused or failed.
struct CallOutcome {
    int32_t result = 0;
    std::string lastLine;
    std::vector<std::string> lines;   // every line logged during the call
    int64_t elapsedMs = 0;
    int64_t elapsedMicros = 0;
};

bool LoadDriver(DriverSession& session, const std::string& path, std::string& why);
CallOutcome CallDriver(DriverSession& session, int32_t function, void* params, const std::string& what);
CallOutcome QueryDriverInfo(DriverSession& session, DriverInfoRecord& info);
// DriverInfo for the area's size, then ColdStart with the timeout in milliseconds (0: the
// driver's default), passed in the start record's units of 10 ms.
CallOutcome StartInstance(DriverSession& session, int32_t instance, int32_t timeoutMs, std::string& why);
void EndInstance(DriverSession& session);
