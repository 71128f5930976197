// The driver library as zemhost loads it: from a path, or the one beside the running executable.
#pragma once
#include <cstdint>
#include <string>
#include "include/zem_main.h"

// ZemMain as the driver exports it, with the calling convention the build selects.
using ZemMainFunction = int32_t (ZEM_CALL*)(CallRecord*);

// Loads the library and finds ZemMain; on failure returns null and describes why.
ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why);
// The driver library that lies beside the running executable.
std::string FindDefaultDriverPath();
