// The driver's log as zemhost shows it.
#include "host/zemhost/driver/driver_log.h"
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <deque>
#include "host/talpro/talpro.h"
#include "host/zemhost/platform/host_thread.h"
#include "platform/thread_lock.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/timestamp.h"

namespace {
struct LogState {
    ThreadLock* lock = nullptr;
    FILE* file = nullptr;
    bool quiet = false;
    bool held = false;
    bool toTerminal = false;
    bool statusShown = false;   // the terminal can redraw the status line
    uint64_t lines = 0;
    std::string latest;
    std::string latestWords;   // the latest line holding a letter or digit, for the status line
    std::deque<std::string> recent;   // the latest lines, the last one numbered `lines`
    uint64_t terminalWrites = 0;
    // status line
    HostThread* statusThread = nullptr;
    bool stopping = false;
    bool callActive = false;
    int64_t callStart = 0;
    std::string callWhat;
    bool statusDrawn = false;
    bool started = false;   // the host runtime's log comes here
};

LogState state;

constexpr int statusDelayMs = 400;
constexpr size_t recentLines = 512;
constexpr size_t statusWidth = 79;   // when the terminal does not tell its width

ThreadLock* GetLogLock();
void ReceiveLine(void*, int level, const char* text);
void DropLine(void*, int, const char*) {}
void RunStatusLine(void*);
void ClearStatusLocked();
std::string MakePrintable(const std::string& text);
bool HoldsWords(const char* text);
}

bool StartDriverLog(const LogSettings& settings, std::string& why) {
    state.quiet = settings.quiet;
    if (!settings.file.empty()) {
        state.file = std::fopen(settings.file.c_str(), "a");
        if (!state.file) {
            why = "cannot open log file " + settings.file;
            return false;
        }
    }
    state.toTerminal = IsStderrTerminal();
    state.statusShown = CanRedrawLines(stderr);
    TalproSetSink(ReceiveLine, nullptr);
    state.started = true;
    if (state.statusShown) state.statusThread = StartHostThread(RunStatusLine, nullptr);
    return true;
}

void StopDriverLog() {
    LockThreads(GetLogLock());
    state.stopping = true;
    UnlockThreads(GetLogLock());
    JoinHostThread(state.statusThread);
    state.statusThread = nullptr;
    TalproSetSink(nullptr, nullptr);
    state.started = false;
    if (state.file) std::fclose(state.file);
    state.file = nullptr;
}

void DropHostLogWhile(void (*work)(void*), void* context) {
    TalproSetSink(DropLine, nullptr);
    work(context);
    TalproSetSink(state.started ? ReceiveLine : nullptr, nullptr);
}

void HoldDriverLog(bool hold) {
    LockThreads(GetLogLock());
    state.held = hold;
    UnlockThreads(GetLogLock());
}

std::vector<std::string> CollectDriverLinesSince(uint64_t mark) {
    LockThreads(GetLogLock());
    uint64_t wanted = state.lines > mark ? state.lines - mark : 0;
    size_t n = static_cast<size_t>(std::min<uint64_t>(wanted, state.recent.size()));
    std::vector<std::string> lines(state.recent.end() - static_cast<std::ptrdiff_t>(n), state.recent.end());
    UnlockThreads(GetLogLock());
    return lines;
}

uint64_t MarkDriverLog() {
    LockThreads(GetLogLock());
    uint64_t mark = state.lines;
    UnlockThreads(GetLogLock());
    return mark;
}

std::string FindLastDriverLineSince(uint64_t mark) {
    LockThreads(GetLogLock());
    std::string line = state.lines > mark ? state.latest : std::string();
    UnlockThreads(GetLogLock());
    return line;
}

void WriteNotice(const std::string& text) {
    LockThreads(GetLogLock());
    ClearStatusLocked();
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
    ++state.terminalWrites;
    UnlockThreads(GetLogLock());
}

void BeginLongCall(const std::string& what) {
    LockThreads(GetLogLock());
    state.callActive = true;
    state.callStart = ReadMonotonicMillis();
    state.callWhat = what;
    UnlockThreads(GetLogLock());
}

void EndLongCall() {
    LockThreads(GetLogLock());
    state.callActive = false;
    ClearStatusLocked();
    UnlockThreads(GetLogLock());
}

uint64_t CountTerminalWrites() {
    LockThreads(GetLogLock());
    uint64_t n = state.terminalWrites;
    UnlockThreads(GetLogLock());
    return n;
}

namespace {
// Made on first use, which is on the main thread before any other thread runs.
ThreadLock* GetLogLock() {
    if (!state.lock) state.lock = CreateThreadLock();
    return state.lock;
}

void ReceiveLine(void*, int level, const char* text) {
    LockThreads(GetLogLock());
    ++state.lines;
    state.latest = text;
    if (HoldsWords(text)) state.latestWords = text;
    state.recent.emplace_back(text);
    if (state.recent.size() > recentLines) state.recent.pop_front();
    if (state.file) {
        // The time puts a driver's error on the trend a scan wrote, whose rows carry the same.
        std::fprintf(state.file, "%s [%d] %s\n", FormatIsoTimestamp(ReadWallClockMillis()).c_str(), level, text);
        std::fflush(state.file);
    } else if (!state.quiet && !state.held) {
        ClearStatusLocked();
        std::fprintf(stderr, "[%d] %s\n", level, state.toTerminal ? MakePrintable(text).c_str() : text);
        std::fflush(stderr);
        ++state.terminalWrites;
    }
    UnlockThreads(GetLogLock());
}

void RunStatusLine(void*) {
    for (;;) {
        SleepMillis(100);
        LockThreads(GetLogLock());
        if (state.stopping) {
            ClearStatusLocked();
            UnlockThreads(GetLogLock());
            return;
        }
        int64_t elapsed = ReadMonotonicMillis() - state.callStart;
        if (state.callActive && elapsed >= statusDelayMs) {
            char head[96];
            std::snprintf(head, sizeof head, "%s  %lld.%lld s  ", state.callWhat.c_str(),
                          static_cast<long long>(elapsed / 1000), static_cast<long long>(elapsed / 100 % 10));
            // Ctrl-C waits for the call to return, which can take seconds: say it was seen, or
            // the user presses it again and loses the clean end.
            std::string line = head + (WasInterrupted() ? std::string("Ctrl-C: ending once this call returns (again: at once)")
                                                        : MakePrintable(state.latestWords));
            int rows = 0, columns = 0;
            size_t width = MeasureTerminal(rows, columns) && columns > 10 ? static_cast<size_t>(columns) - 1 : statusWidth;
            if (line.size() > width) line = line.substr(0, width - 3) + "...";
            EraseLine(stderr);
            std::fputs(line.c_str(), stderr);
            std::fflush(stderr);
            state.statusDrawn = true;
        }
        UnlockThreads(GetLogLock());
    }
}

void ClearStatusLocked() {
    if (!state.statusDrawn) return;
    EraseLine(stderr);
    std::fflush(stderr);
    state.statusDrawn = false;
}

// The driver frames its board report with rules of '=' and '-', which tell nothing.
bool HoldsWords(const char* text) {
    for (const char* c = text; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) return true;
    return false;
}

// Control characters (the driver's texts hold a BEL, station names may hold anything) are
// shown as ^X on a terminal rather than acted upon.
std::string MakePrintable(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) {
            out += '^';
            out += static_cast<char>(c == 0x7F ? '?' : c + 0x40);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}
}
