// A second Windows process for the mutex tests: takes the named mutex, signals the named event
// and then either holds the mutex for a number of milliseconds and releases it, or ends
// without releasing it, which leaves the mutex abandoned.
//   mutex_holder.exe MUTEX EVENT hold MS
//   mutex_holder.exe MUTEX EVENT abandon
// Plain Win32 on purpose: the party on the other side must not be the code under test.
#include <windows.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[1]);
    if (mutex == nullptr) return 3;
    DWORD taken = WaitForSingleObject(mutex, 10000);
    if (taken != WAIT_OBJECT_0 && taken != WAIT_ABANDONED) return 4;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (ready == nullptr || !SetEvent(ready)) return 5;
    if (std::strcmp(argv[3], "abandon") == 0) ExitProcess(0);
    Sleep(argc > 4 ? static_cast<DWORD>(std::atoi(argv[4])) : 0);
    return ReleaseMutex(mutex) ? 0 : 6;
}
