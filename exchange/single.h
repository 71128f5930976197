// Functions 5 and 7: single gate read and write.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

ResultCode SingleRead(CallRecord* call);
ResultCode SingleWrite(CallRecord* call);
