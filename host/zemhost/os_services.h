// The few operating-system services zemhost needs, on POSIX and Win32 alike: the driver
// library, a lock and a background thread (mingw's default compiler has neither std::thread
// nor std::mutex), the terminal, a sleep and the Ctrl-C flag.
#pragma once
#include <cstdint>
#include <string>
#include "include/zem_main.h"

// ZemMain as the driver exports it, with the calling convention the build selects.
using ZemMainFunction = int32_t (ZEM_CALL*)(CallRecord*);

// Loads the library and finds ZemMain; on failure returns null and describes why.
ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why);
// The driver library that lies beside the running executable.
std::string FindDefaultDriverPath();

struct HostLock;
HostLock* CreateHostLock();
void LockHost(HostLock* lock);
void UnlockHost(HostLock* lock);

struct HostThread;
HostThread* StartHostThread(void (*body)(void*), void* context);
void JoinHostThread(HostThread* thread);

void SleepMillis(int ms);
int64_t ReadMonotonicMillis();
// Milliseconds since 1970-01-01 UTC.
int64_t ReadWallClockMillis();

bool IsStderrTerminal();
bool IsStdoutTerminal();
bool IsStdinTerminal();
// Rows and columns of the terminal on standard output (or error); false when there is none.
bool MeasureTerminal(int& rows, int& columns);
// Lets the terminal understand the ANSI sequences that redraw lines (a no-op on POSIX).
void EnableTerminalSequences();
// UTF-8 output on the Windows console; a no-op elsewhere.
void UseUtf8Console();

// Ctrl-C (and a termination request) sets a flag instead of ending the process, so that the
// running call can finish and the instance can be ended; a second one ends the process.
void InstallInterruptFlag();
bool WasInterrupted();
// The session (zemhost shell) takes a Ctrl-C as the end of one command, not of the process.
void ClearInterruptFlag();
