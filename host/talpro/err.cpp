// The host's log service: one line per message, "[level] text", to standard error or to the
// file named by TALPRO_LOG, or to the sink a host program has set. A format's trailing line
// ends do not make empty lines.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "host/talpro/talpro.h"
// The driver's declaration of err, which this definition is checked against (on Linux its
// symbol name, talpro_err, comes from there too).
#include "include/host_log.h"

#if defined(_WIN32)
#define TALPRO_EXPORT extern "C"
#else
#define TALPRO_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
TalproSink sinkFunction = nullptr;
void* sinkContext = nullptr;

FILE* LogStream() {
    static FILE* stream = [] {
        const char* path = std::getenv("TALPRO_LOG");
        FILE* f = path && *path ? std::fopen(path, "a") : nullptr;
        return f ? f : stderr;
    }();
    return stream;
}
}

TALPRO_EXPORT int err(int level, const char* format, ...) {
    char text[4096];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n < 0) return n;
    size_t len = std::strlen(text);
    while (len > 0 && (text[len - 1] == '\n' || text[len - 1] == '\r')) text[--len] = '\0';
    if (TalproSink sink = sinkFunction) {
        sink(sinkContext, level, text);
        return n;
    }
    FILE* out = LogStream();
    std::fprintf(out, "[%d] %s\n", level, text);
    std::fflush(out);
    return n;
}

extern "C" TALPRO_API void TalproSetSink(TalproSink sink, void* context) {
    sinkContext = context;
    sinkFunction = sink;
}
