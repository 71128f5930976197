// Functions 6 and 10: block read and write.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"

ResultCode BlockRead(CallRecord* call);
ResultCode BlockWrite(CallRecord* call);
