// A background thread for zemhost (mingw's default compiler has no std::thread); its lock is
// platform/thread_lock.h.
#pragma once

struct HostThread;
HostThread* StartHostThread(void (*body)(void*), void* context);
void JoinHostThread(HostThread* thread);
