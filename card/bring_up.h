// Lazy bring-up of the board.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

ResultCode InitCifDev(CallRecord* call);
