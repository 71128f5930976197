// The host's log service. On Linux the C library already has an err() that exits the
// process, so the dynamic symbol is talpro_err; the code still calls err.
#pragma once

#if defined(_WIN32)
extern "C" __declspec(dllimport) int err(int level, const char* format, ...);
#else
extern "C" int err(int level, const char* format, ...) __asm__("talpro_err");
#endif

constexpr int logLevelError = 32;
constexpr int logLevelInfo = 8;
