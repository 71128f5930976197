// The numbers of ZemMain's functions, as the host puts them in CallRecord::function. The
// dispatcher's table is checked against them; hosts and tests call by these names.
#pragma once
#include <cstdint>
#include "zem_codes.h"

enum FunctionNumber : int32_t {
    functionColdStart = ZEM_FUNCTION_COLD_START,
    functionWarmStart = ZEM_FUNCTION_WARM_START,
    functionSingleParse = ZEM_FUNCTION_SINGLE_PARSE,
    functionBlockParse = ZEM_FUNCTION_BLOCK_PARSE,
    functionSingleRead = ZEM_FUNCTION_SINGLE_READ,
    functionBlockRead = ZEM_FUNCTION_BLOCK_READ,
    functionSingleWrite = ZEM_FUNCTION_SINGLE_WRITE,
    functionBlockWrite = ZEM_FUNCTION_BLOCK_WRITE,
    functionEndZem = ZEM_FUNCTION_END_ZEM,
    functionDriverInfo = ZEM_FUNCTION_DRIVER_INFO,
};

// Numbers 1 to this one are known to the host; those without a function above are refused.
constexpr int32_t highestFunctionNumber = ZEM_HIGHEST_FUNCTION_NUMBER;
