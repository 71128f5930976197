/*
 * Replaces the host's log function with one that stores each formatted line under a mutex, so
 * several threads may log at once.
 */
#include "tests/support/log_capture.h"
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include "host_log.h"

namespace {
std::mutex logLock;
std::vector<LogLine> lines;
}

extern "C" int talpro_err(int level, const char* format, ...) {
    // Longer texts are cut to 2047 characters.
    char text[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::lock_guard<std::mutex> hold(logLock);
    lines.push_back({level, text});
    return 0;
}

void ClearLog() {
    std::lock_guard<std::mutex> hold(logLock);
    lines.clear();
}

// Returns a copy, so a caller can walk it while logging continues.
std::vector<LogLine> CapturedLog() {
    std::lock_guard<std::mutex> hold(logLock);
    return lines;
}

std::vector<std::string> CapturedTexts() {
    std::lock_guard<std::mutex> hold(logLock);
    std::vector<std::string> out;
    for (const LogLine& l : lines) out.push_back(l.text);
    return out;
}
