// Win32 side of zemhost's operating-system services.
#if defined(_WIN32)
#include "host/zemhost/os_services.h"
#include <windows.h>
#include <io.h>

namespace {
// 0 until an interrupt comes, then 1 until it is cleared. The handler runs on another thread than
// the code that polls, so each access is an Interlocked call.
volatile LONG interruptSeen = 0;

// Windows calls this on a thread of its own. TRUE says the event is dealt with; FALSE passes it to
// the next handler. The exchange sets the flag and returns its old value in one step, so of two
// close events just one counts as the first.
BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // A second Ctrl-C goes to the default handler, which ends the process.
        return InterlockedExchange(&interruptSeen, 1) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

DWORD WINAPI RunHostThread(LPVOID raw);

// One argument as the C runtime splits a command line: in quotes, backslashes before a quote
// doubled, so that a path with spaces or quotes reaches the program whole.
std::string QuoteArgument(const std::string& arg) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Before a quote, n backslashes become 2n + 1, the last one escaping the quote: one
        // backslash and a quote become three and the quote. Before another character they stand
        // for themselves and keep their number.
        out.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows a trailing run, so the run is doubled too. With a single backslash
    // at the end, the closing quote would count as text and the next argument would run into this
    // one.
    out.append(2 * backslashes, '\\');
    return out + "\"";
}
}

ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why) {
    // The altered search path lets the driver find TALPRO.DLL and CIF32DLL.DLL beside itself.
    HMODULE library = LoadLibraryExA(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library) {
        why = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    FARPROC symbol = GetProcAddress(library, "ZemMain");
    if (!symbol) {
        why = path + " has no ZemMain";
        return nullptr;
    }
    return reinterpret_cast<ZemMainFunction>(reinterpret_cast<void*>(symbol));
}

std::string FindDefaultDriverPath() {
    char self[MAX_PATH];
    DWORD n = GetModuleFileNameA(nullptr, self, sizeof self);
    // C:\tools\zemhost.exe gives C:\tools\RARUR.DLL; a path without a separator falls back to the
    // current directory.
    std::string dir(self, n);
    size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
    return dir + "\\RARUR.DLL";
}

struct HostLock {
    CRITICAL_SECTION section;
};

HostLock* CreateHostLock() {
    auto* lock = new HostLock;
    InitializeCriticalSection(&lock->section);
    return lock;
}
void LockHost(HostLock* lock) { EnterCriticalSection(&lock->section); }
void UnlockHost(HostLock* lock) { LeaveCriticalSection(&lock->section); }

// Handed to the new thread as its argument, so it has to outlive the thread; JoinHostThread frees
// it.
struct HostThread {
    HANDLE handle;
    void (*body)(void*);
    void* context;
};

namespace {
DWORD WINAPI RunHostThread(LPVOID raw) {
    auto* t = static_cast<HostThread*>(raw);
    t->body(t->context);
    return 0;
}
}

HostThread* StartHostThread(void (*body)(void*), void* context) {
    auto* t = new HostThread{nullptr, body, context};
    // The thread may run before its handle is stored here, so RunHostThread reads body and context
    // and leaves handle alone.
    t->handle = CreateThread(nullptr, 0, RunHostThread, t, 0, nullptr);
    if (!t->handle) {
        delete t;
        return nullptr;
    }
    return t;
}

// Takes null from a failed start. Otherwise call it once per thread, as it blocks until the body
// returns and then frees the object.
void JoinHostThread(HostThread* thread) {
    if (!thread) return;
    WaitForSingleObject(thread->handle, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

void SleepMillis(int ms) { Sleep(static_cast<DWORD>(ms)); }

int64_t ReadMonotonicMillis() { return static_cast<int64_t>(GetTickCount64()); }

int64_t ReadWallClockMillis() {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t;
    t.LowPart = ft.dwLowDateTime;
    t.HighPart = ft.dwHighDateTime;
    // 100-ns ticks since 1601 to milliseconds since 1970.
    return static_cast<int64_t>(t.QuadPart / 10000ULL) - 11644473600000LL;
}

bool IsStderrTerminal() { return _isatty(2) != 0; }
bool IsStdoutTerminal() { return _isatty(1) != 0; }
bool IsStdinTerminal() { return _isatty(0) != 0; }

bool MeasureTerminal(int& rows, int& columns) {
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        CONSOLE_SCREEN_BUFFER_INFO info;
        if (GetConsoleScreenBufferInfo(GetStdHandle(which), &info)) {
            // The window's edges are inclusive and lie in a scroll buffer that may be larger: top
            // 100 and bottom 129 make 30 rows.
            rows = info.srWindow.Bottom - info.srWindow.Top + 1;
            columns = info.srWindow.Right - info.srWindow.Left + 1;
            return rows > 0 && columns > 0;
        }
    }
    return false;
}

namespace {
HANDLE ConsoleOf(FILE* stream) { return GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE); }

// From the cursor to the end of its line, or with toEnd to the end of the buffer.
void BlankFromCursor(FILE* stream, bool toEnd) {
    // Text still in the C buffer would otherwise reach the console after the cursor has been read.
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    // A buffer 120 wide and 50 high with the cursor at column 20 of row 10 gives 100 cells, and
    // with toEnd another 120 * 39 = 4680.
    DWORD cells = static_cast<DWORD>(info.dwSize.X - info.dwCursorPosition.X);
    if (toEnd) cells += static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y - info.dwCursorPosition.Y - 1);
    DWORD written = 0;
    FillConsoleOutputCharacterA(console, ' ', cells, info.dwCursorPosition, &written);
    FillConsoleOutputAttribute(console, info.wAttributes, cells, info.dwCursorPosition, &written);
}
}

// Only the console API is used to move and blank: Wine's console and older Windows show
// ANSI sequences as text, and a console it is (not a file, not NUL, which _isatty also calls
// a character device) is what GetConsoleMode tells.
bool CanRedrawLines(FILE* stream) {
    DWORD mode = 0;
    CONSOLE_SCREEN_BUFFER_INFO info;
    HANDLE console = ConsoleOf(stream);
    return GetConsoleMode(console, &mode) && GetConsoleScreenBufferInfo(console, &info);
}

void EraseLine(FILE* stream) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(console, &info)) return;
    COORD start{0, info.dwCursorPosition.Y};
    SetConsoleCursorPosition(console, start);
    BlankFromCursor(stream, false);
}

void MoveUpLines(FILE* stream, int lines) {
    std::fflush(stream);
    HANDLE console = ConsoleOf(stream);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (lines <= 0 || !GetConsoleScreenBufferInfo(console, &info)) return;
    // Stops at the first buffer row: three lines up from row 2 gives row 0.
    int row = info.dwCursorPosition.Y - lines;
    COORD start{0, static_cast<SHORT>(row < 0 ? 0 : row)};
    SetConsoleCursorPosition(console, start);
}

void EraseBelow(FILE* stream) { BlankFromCursor(stream, true); }

int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) {
    // With no application name given, CreateProcess takes the first token as the program, adds
    // .exe where needed and searches PATH.
    std::string line = QuoteArgument(program);
    for (const std::string& arg : args) {
        line += ' ';
        line += QuoteArgument(arg);
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<char> writable(line.begin(), line.end());
    writable.push_back('\0');
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        why = "cannot run " + program + " (error " + std::to_string(GetLastError()) + ")";
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return static_cast<int>(code);
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

void InstallInterruptFlag() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

// Swapping 0 for 0 changes nothing and gives an atomic read.
bool WasInterrupted() { return InterlockedCompareExchange(&interruptSeen, 0, 0) != 0; }

// From here the next Ctrl-C counts as a first one again and does not end the process.
void ClearInterruptFlag() { InterlockedExchange(&interruptSeen, 0); }
#endif
