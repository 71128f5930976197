// The driver's only export. Hosts written in C or C++ include it.
#pragma once
#include <stdint.h>
#include "host_records.h"

// Calling convention of ZemMain; cdecl unless the build selects another.
#ifndef ZEM_CALL
#define ZEM_CALL
#endif

#if defined(_WIN32)
#define ZEM_EXPORT __declspec(dllexport)
#else
#define ZEM_EXPORT __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

ZEM_EXPORT int32_t ZEM_CALL ZemMain(CallRecord* call);

// ZemMain as a host finds it in the loaded library (GetProcAddress, dlsym).
typedef int32_t(ZEM_CALL* ZemMainProc)(CallRecord* call);

#if defined(__cplusplus)
}
#endif
