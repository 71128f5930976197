// The host runtime's own additions beside err: a sink through which a host program (zemhost)
// receives every formatted log line instead of the default stream.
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

extern "C" {
// Receives one message: its level and its text without trailing line ends.
typedef void (*TalproSink)(void* context, int level, const char* text);

// With a sink set, err hands every line to it and writes nothing itself; a null sink
// restores the default stream (standard error, or the file TALPRO_LOG names).
TALPRO_API void TalproSetSink(TalproSink sink, void* context);
}
