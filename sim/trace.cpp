// The trace: one line per message put or taken, with the time, the header fields, the decoded
// service and the data in hex. Nothing is written while CIFSIM_TRACE is unset.
#include "sim/trace.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include "sim/card_handle.h"

namespace cifsim {

namespace {
// The file the setting names now; reopened when the setting changes.
std::FILE* TraceFile() {
    static std::string openedPath;
    static std::FILE* file = nullptr;
    const char* setting = std::getenv("CIFSIM_TRACE");
    std::string path = setting != nullptr ? setting : "";
    if (path != openedPath) {
        if (file != nullptr) std::fclose(file);
        file = path.empty() ? nullptr : std::fopen(path.c_str(), "a");
        openedPath = path;
    }
    return file;
}

const char* ServiceName(const CifMessage& m) {
    if (m.command == cifCommandLookup) return "lookup";
    if (m.command != cifCommandRequest) return "command?";
    switch (m.data[7]) {
    case cifServiceRead: return "read";
    case cifServiceWrite: return "write";
    case cifServiceAbort: return "abort";
    default: return "service?";
    }
}
}  // namespace

void TraceMessage(const char* direction, uint64_t atMicros, short rc, const CifMessage& message) {
    LockTrace();
    std::FILE* file = TraceFile();
    if (file != nullptr) {
        std::fprintf(file, "%10llu.%06llu %s rc=%d", static_cast<unsigned long long>(atMicros / 1000000),
                     static_cast<unsigned long long>(atMicros % 1000000), direction, rc);
        if (rc == 0) {
            std::fprintf(file, " rx=%u tx=%u ln=%u nr=%u a=%u f=%u b=%u e=%u %s cr=%u data", message.receiver,
                         message.sender, message.length, message.number, message.answer, message.f, message.command,
                         message.extension, ServiceName(message), message.data[0]);
            unsigned n = message.length < cifDataBytes ? message.length : cifDataBytes;
            for (unsigned i = 0; i < n; ++i) std::fprintf(file, " %02X", message.data[i]);
        }
        std::fputc('\n', file);
        std::fflush(file);
    }
    UnlockTrace();
}

void TraceEvent(const char* what, uint64_t atMicros) {
    LockTrace();
    std::FILE* file = TraceFile();
    if (file != nullptr) {
        std::fprintf(file, "%10llu.%06llu %s\n", static_cast<unsigned long long>(atMicros / 1000000),
                     static_cast<unsigned long long>(atMicros % 1000000), what);
        std::fflush(file);
    }
    UnlockTrace();
}

}  // namespace cifsim
