// The driver's only export.
#pragma once
#include <cstdint>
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

extern "C" ZEM_EXPORT int32_t ZEM_CALL ZemMain(CallRecord* call);
