// Lazy bring-up of the board.
#pragma once
#include <cstdint>
#include "host_records.h"

int32_t InitCifDev(CallRecord* call);
