// Win32 side of zemhost's operating-system services.
#if defined(_WIN32)
#include "host/zemhost/os_services.h"
#include <windows.h>
#include <io.h>

namespace {
volatile LONG interruptSeen = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // A second Ctrl-C goes to the default handler, which ends the process.
        return InterlockedExchange(&interruptSeen, 1) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}

DWORD WINAPI RunHostThread(LPVOID raw);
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
    t->handle = CreateThread(nullptr, 0, RunHostThread, t, 0, nullptr);
    if (!t->handle) {
        delete t;
        return nullptr;
    }
    return t;
}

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
            rows = info.srWindow.Bottom - info.srWindow.Top + 1;
            columns = info.srWindow.Right - info.srWindow.Left + 1;
            return rows > 0 && columns > 0;
        }
    }
    return false;
}

void EnableTerminalSequences() {
    for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
        HANDLE h = GetStdHandle(which);
        DWORD mode = 0;
        if (h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode))
            SetConsoleMode(h, mode | 0x0004 /* ENABLE_VIRTUAL_TERMINAL_PROCESSING */);
    }
}

void UseUtf8Console() { SetConsoleOutputCP(CP_UTF8); }

void InstallInterruptFlag() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool WasInterrupted() { return InterlockedCompareExchange(&interruptSeen, 0, 0) != 0; }

void ClearInterruptFlag() { InterlockedExchange(&interruptSeen, 0); }
#endif
