// The host's log service. On Linux the C library already has an err() that exits the
// process, so the dynamic symbol is talpro_err; the code still calls err. The format
// attribute has the compiler check every call's arguments against its format.
#pragma once

#if defined(__MINGW32__)
#define HOST_LOG_FORMAT __attribute__((format(gnu_printf, 2, 3)))
#else
#define HOST_LOG_FORMAT __attribute__((format(printf, 2, 3)))
#endif

#if defined(_WIN32) && defined(TALPRO_BUILDING)
extern "C" __declspec(dllexport) int err(int level, const char* format, ...) HOST_LOG_FORMAT;
#elif defined(_WIN32)
extern "C" __declspec(dllimport) int err(int level, const char* format, ...) HOST_LOG_FORMAT;
#else
extern "C" int err(int level, const char* format, ...) __asm__("talpro_err") HOST_LOG_FORMAT;
#endif

constexpr int logLevelError = 32;
constexpr int logLevelInfo = 8;
