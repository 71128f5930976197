// Starts mutex_holder.exe from the test program's own directory and waits until it owns the
// mutex, so that a test knows the other process holds it before it waits itself.
#pragma once
#include <windows.h>

#include <cstdio>
#include <cstring>

struct Holder {
    HANDLE process;
    bool owns;
};

inline Holder StartHolder(const char* mutexName, const char* mode, unsigned holdMs) {
    char eventName[64];
    std::snprintf(eventName, sizeof eventName, "rarur-holder-ready-%lu-%s",
                  static_cast<unsigned long>(GetCurrentProcessId()), mutexName);
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, eventName);

    char exe[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, exe, sizeof exe);
    char* slash = std::strrchr(exe, '\\');
    if (length == 0 || slash == nullptr) return {nullptr, false};
    std::snprintf(slash + 1, sizeof exe - (slash + 1 - exe), "mutex_holder.exe");

    char commandLine[512];
    std::snprintf(commandLine, sizeof commandLine, "\"%s\" %s %s %s %u", exe, mutexName,
                  eventName, mode, holdMs);
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(exe, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &info)) {
        CloseHandle(ready);
        return {nullptr, false};
    }
    CloseHandle(info.hThread);
    HANDLE waitFor[2] = {ready, info.hProcess};
    // Either the holder signals that it owns the mutex, or it ends first (it failed).
    DWORD which = WaitForMultipleObjects(2, waitFor, FALSE, 20000);
    CloseHandle(ready);
    return {info.hProcess, which == WAIT_OBJECT_0};
}

// Waits for the holder to end and gives its exit code (or -1 when it did not end in time).
inline long FinishHolder(Holder holder) {
    if (holder.process == nullptr) return -1;
    DWORD code = 0;
    bool ended = WaitForSingleObject(holder.process, 20000) == WAIT_OBJECT_0 &&
                 GetExitCodeProcess(holder.process, &code);
    CloseHandle(holder.process);
    return ended ? static_cast<long>(code) : -1;
}

// A mutex name of this process alone, so that parallel runs never meet.
inline void UniqueName(char* buffer, size_t size, const char* what) {
    std::snprintf(buffer, size, "rarur-test-%lu-%s", static_cast<unsigned long>(GetCurrentProcessId()),
                  what);
}
