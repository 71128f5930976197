// The host runtime: its log service err, and its own addition, a sink through which a host
// program (zemhost) receives every formatted log line instead of the default stream. Usable
// from C and C++.
#pragma once

#if defined(_WIN32)
#if defined(TALPRO_BUILDING)
#define TALPRO_API __declspec(dllexport)
#else
#define TALPRO_API __declspec(dllimport)
#endif
#else
#define TALPRO_API __attribute__((visibility("default")))
#endif

#if defined(__cplusplus)
extern "C" {
#endif

#if !defined(TALPRO_BUILDING)
// printf-style, its arguments checked against the format; one line per message. On Linux the
// C library's own err() exits the process, so the runtime's symbol is talpro_err and this name
// is bound to it.
#if defined(__MINGW32__)
#define TALPRO_FORMAT __attribute__((format(gnu_printf, 2, 3)))
#else
#define TALPRO_FORMAT __attribute__((format(printf, 2, 3)))
#endif
#if defined(_WIN32)
TALPRO_API int err(int level, const char* format, ...) TALPRO_FORMAT;
#else
TALPRO_API int err(int level, const char* format, ...) __asm__("talpro_err") TALPRO_FORMAT;
#endif
#endif

// Receives one message: its level and its text without trailing line ends.
typedef void (*TalproSink)(void* context, int level, const char* text);

// With a sink set, err hands every line to it and writes nothing itself; a null sink
// restores the default stream (standard error, or the file TALPRO_LOG names).
TALPRO_API void TalproSetSink(TalproSink sink, void* context);

#if defined(__cplusplus)
}
#endif
