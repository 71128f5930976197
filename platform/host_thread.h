// A lock and a background thread for zemhost (mingw's default compiler has neither std::thread
// nor std::mutex).
#pragma once

struct HostLock;
HostLock* CreateHostLock();
void LockHost(HostLock* lock);
void UnlockHost(HostLock* lock);

struct HostThread;
HostThread* StartHostThread(void (*body)(void*), void* context);
void JoinHostThread(HostThread* thread);
