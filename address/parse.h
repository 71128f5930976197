// The gate address parser.
#pragma once
#include <cstdint>
#include "codes.h"
#include "host_records.h"
#include "instance_area.h"

ResultCode Parse(InstanceArea* area, GateRecord::ParseView* gate);
