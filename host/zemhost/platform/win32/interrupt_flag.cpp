#include "host/zemhost/platform/interrupt_flag.h"
#include <windows.h>

namespace {
volatile LONG interruptSeen = 0;

BOOL WINAPI OnConsoleEvent(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        // A second Ctrl-C goes to the default handler, which ends the process.
        return InterlockedExchange(&interruptSeen, 1) == 0 ? TRUE : FALSE;
    }
    return FALSE;
}
}

void InstallInterruptFlag() { SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool WasInterrupted() { return InterlockedCompareExchange(&interruptSeen, 0, 0) != 0; }

void ClearInterruptFlag() { InterlockedExchange(&interruptSeen, 0); }
