// The trace: one line per message put or taken, with the time, the header fields, the decoded
// service and the data in hex. Nothing is queued or written while CIFSIM_TRACE is unset.
#include "sim/trace.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>
#include "sim/card_handle.h"
#include "sim/file_checks.h"
#include "sim/plant_state.h"

namespace cifsim {

namespace {
// Lines waiting for the writer. When the file falls this far behind, further lines are counted
// and the count is written instead: a full queue must not hold up the card's lock.
constexpr uint64_t queueSize = 1024;
constexpr size_t eventBytes = 240;

// An event's text is copied in: the caller's may be gone by the time the writer takes the line.
struct QueuedLine {
    const char* direction;  // "put", "get", or null for an event
    char event[eventBytes];
    uint64_t atMicros;
    short rc;
    CifMessage message;
};

QueuedLine queue[queueSize];
uint64_t queuedCount = 0;   // lines queued since the start
uint64_t writtenCount = 0;  // lines taken by the writer
uint64_t droppedCount = 0;  // lines that found the queue full, not yet reported
bool queueBusy = false;     // the queue's own lock, held only to copy one line in or out

struct PendingValues {
    std::string path;
    uint64_t fingerprint = 0;
    uint64_t order = 0;
    std::vector<uint8_t> bytes;
};
PendingValues pendingValues;     // under the queue's lock
bool valuesPending = false;

bool TraceWanted();
void Enqueue(const QueuedLine& line);
bool Dequeue(QueuedLine& line, uint64_t& dropped);
void LockQueue();
void UnlockQueue();
std::FILE* TraceFile();
void WriteLine(std::FILE* file, const QueuedLine& line);
const char* ServiceName(const CifMessage& m);
}  // namespace

void TraceMessage(const char* direction, uint64_t atMicros, short rc, const CifMessage& message) {
    if (TraceWanted()) Enqueue(QueuedLine{direction, {}, atMicros, rc, message});
}

void TraceEvent(const char* what, uint64_t atMicros) {
    if (!TraceWanted()) return;
    QueuedLine line{nullptr, {}, atMicros, 0, CifMessage{}};
    std::snprintf(line.event, sizeof line.event, "%s", what);
    Enqueue(line);
}

void QueueValuesWrite(const std::string& path, uint64_t fingerprint, uint64_t order, std::vector<uint8_t> bytes) {
    PendingValues values{path, fingerprint, order, std::move(bytes)};
    LockQueue();
    std::swap(pendingValues, values);
    __atomic_store_n(&valuesPending, true, __ATOMIC_RELEASE);
    UnlockQueue();
}

void FlushTrace() {
    if (__atomic_load_n(&writtenCount, __ATOMIC_ACQUIRE) == __atomic_load_n(&queuedCount, __ATOMIC_ACQUIRE) &&
        __atomic_load_n(&droppedCount, __ATOMIC_ACQUIRE) == 0 && !__atomic_load_n(&valuesPending, __ATOMIC_ACQUIRE))
        return;
    // One writer at a time, so that lines leave the queue and reach the file in one order.
    LockTrace();
    PendingValues values;
    LockQueue();
    const bool anyValues = valuesPending;
    std::swap(values, pendingValues);
    __atomic_store_n(&valuesPending, false, __ATOMIC_RELEASE);
    UnlockQueue();
    if (anyValues) WriteKeptValues(values.path, values.fingerprint, values.order, values.bytes);
    if (!TraceWanted() && __atomic_load_n(&writtenCount, __ATOMIC_ACQUIRE) == __atomic_load_n(&queuedCount, __ATOMIC_ACQUIRE)) {
        UnlockTrace();
        return;
    }
    std::FILE* file = TraceFile();
    QueuedLine line;
    uint64_t dropped = 0;
    while (Dequeue(line, dropped)) {
        if (file != nullptr) WriteLine(file, line);
    }
    if (file != nullptr && dropped != 0)
        std::fprintf(file, "%llu lines not traced: the trace file fell behind\n", static_cast<unsigned long long>(dropped));
    if (file != nullptr) std::fflush(file);
    UnlockTrace();
}

namespace {
bool TraceWanted() {
    const char* setting = std::getenv("CIFSIM_TRACE");
    return setting != nullptr && *setting != 0;
}

void Enqueue(const QueuedLine& line) {
    LockQueue();
    if (queuedCount - writtenCount < queueSize) {
        queue[queuedCount % queueSize] = line;
        __atomic_store_n(&queuedCount, queuedCount + 1, __ATOMIC_RELEASE);
    } else {
        __atomic_store_n(&droppedCount, droppedCount + 1, __ATOMIC_RELEASE);
    }
    UnlockQueue();
}

// The oldest queued line; at the end of the queue, the count of lines dropped meanwhile.
bool Dequeue(QueuedLine& line, uint64_t& dropped) {
    LockQueue();
    bool any = writtenCount != queuedCount;
    if (any) {
        line = queue[writtenCount % queueSize];
        __atomic_store_n(&writtenCount, writtenCount + 1, __ATOMIC_RELEASE);
    } else {
        dropped += droppedCount;
        __atomic_store_n(&droppedCount, uint64_t{0}, __ATOMIC_RELEASE);
    }
    UnlockQueue();
    return any;
}

// A spin lock: it is held for the copy of one line, under the card's lock, where a lock that
// may sleep would make every process on the card wait for this one's scheduler.
void LockQueue() {
    while (__atomic_exchange_n(&queueBusy, true, __ATOMIC_ACQUIRE)) {
        while (__atomic_load_n(&queueBusy, __ATOMIC_RELAXED)) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    }
}

void UnlockQueue() { __atomic_store_n(&queueBusy, false, __ATOMIC_RELEASE); }

// The file the setting names now; reopened when the setting changes. A FIFO, a device or a
// directory under the name is refused, once, with the reason: opening or writing one could wait
// for ever on a reader.
std::FILE* TraceFile() {
    static std::string openedPath;
    static std::FILE* file = nullptr;
    const char* setting = std::getenv("CIFSIM_TRACE");
    std::string path = setting != nullptr ? setting : "";
    if (path != openedPath) {
        if (file != nullptr) std::fclose(file);
        file = nullptr;
        std::string refusal;
        if (!path.empty()) file = OpenForAppending(path, refusal);
        if (!path.empty() && file == nullptr)
            std::fprintf(stderr, "cifsim: trace file %s refused: %s; the card is not traced\n", path.c_str(),
                         refusal.c_str());
        openedPath = path;
    }
    return file;
}

void WriteLine(std::FILE* file, const QueuedLine& line) {
    std::fprintf(file, "%10llu.%06llu ", static_cast<unsigned long long>(line.atMicros / 1000000),
                 static_cast<unsigned long long>(line.atMicros % 1000000));
    if (line.direction == nullptr) {
        std::fprintf(file, "%s\n", line.event);
        return;
    }
    const CifMessage& message = line.message;
    std::fprintf(file, "%s rc=%d", line.direction, line.rc);
    if (line.rc == 0) {
        std::fprintf(file, " rx=%u tx=%u ln=%u nr=%u a=%u f=%u b=%u e=%u %s cr=%u data", message.receiver,
                     message.sender, message.length, message.number, message.answer, message.f, message.command,
                     message.extension, ServiceName(message), message.data[0]);
        unsigned n = message.length < cifDataBytes ? message.length : cifDataBytes;
        for (unsigned i = 0; i < n; ++i) std::fprintf(file, " %02X", message.data[i]);
    }
    std::fputc('\n', file);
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

}  // namespace cifsim
