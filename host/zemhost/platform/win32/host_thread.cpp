/*
 * Runs a caller's function on a Win32 thread that reads its own heap record, so JoinHostThread
 * frees the record only after the wait, and a started thread must be joined exactly once.
 */
#include "host/zemhost/platform/host_thread.h"
#include <windows.h>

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
