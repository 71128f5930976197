// How long a call waits for the instance mutex: 30 times the mailbox timeout.
#pragma once
#include <cstdint>

constexpr int32_t mutexWaitFactor = 30;
// The largest mailbox timeout whose mutex wait still fits in 32 signed bits.
constexpr int32_t largestTimeoutMs = INT32_MAX / mutexWaitFactor;
