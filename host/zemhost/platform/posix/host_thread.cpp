#include "host/zemhost/platform/host_thread.h"
#include <pthread.h>

struct HostThread {
    pthread_t thread;
    void (*body)(void*);
    void* context;
};

static void* RunHostThread(void* raw) {
    auto* t = static_cast<HostThread*>(raw);
    t->body(t->context);
    return nullptr;
}

HostThread* StartHostThread(void (*body)(void*), void* context) {
    auto* t = new HostThread{{}, body, context};
    if (pthread_create(&t->thread, nullptr, RunHostThread, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

void JoinHostThread(HostThread* thread) {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}
