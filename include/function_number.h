// The numbers of ZemMain's functions, as the host puts them in CallRecord::function. The
// dispatcher's table is checked against them; hosts and tests call by these names.
#pragma once
#include <cstdint>

enum FunctionNumber : int32_t {
    functionColdStart = 1,
    functionWarmStart = 2,
    functionSingleParse = 3,
    functionBlockParse = 4,
    functionSingleRead = 5,
    functionBlockRead = 6,
    functionSingleWrite = 7,
    functionBlockWrite = 10,
    functionEndZem = 11,
    functionDriverInfo = 14,
};

// Numbers 1 to this one are known to the host; those without a function above are refused.
constexpr int32_t highestFunctionNumber = 16;
