// ZemMain as a host calls it, and the instance's machine-wide mutex object, for the tests that
// drive the driver through its export.
#pragma once
#include <sys/mman.h>

#include <cstdint>
#include <cstdio>

#include "function_number.h"
#include "host_records.h"
#include "instance_area.h"
#include "zem_main.h"

inline int32_t CallZem(InstanceArea& area, int32_t instance, int32_t function, void* params) {
    CallRecord call{};
    call.area = &area;
    call.function = function;
    call.instance = instance;
    call.params = params;
    return ZemMain(&call);
}

// A mutex object that an earlier run left would carry its state into this one.
inline void UnlinkInstanceMutex(int32_t instance) {
    char name[16];
    std::snprintf(name, sizeof name, "/SEMZEMPH%02d", static_cast<int>(instance));
    shm_unlink(name);
}
