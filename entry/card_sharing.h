// The card an instance uses, shown on its mutex, and a warning when another live instance
// already uses the same card.
#pragma once
#include <cstdint>

#include "platform/named_mutex.h"

void WarnOfSharedCard(int32_t instance, uint8_t cardNumber, MutexHandle mutex);
