// POSIX side of zemhost's operating-system services.
#if !defined(_WIN32)
#include "host/zemhost/os_services.h"
#include <dlfcn.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {
// Atomic because the waiting thread sets it while other threads read and clear it.
std::atomic<bool> interruptSeen{false};
// Filled before the waiting thread starts and read by it from then on, so it must not change
// afterwards.
sigset_t interruptSignals;

// Runs for the life of the process. sigwait hands over a blocked signal as an ordinary return
// value, so the code here is not bound by the limits of a signal handler.
void* WaitForInterrupts(void*) {
    for (;;) {
        int signal = 0;
        if (sigwait(&interruptSignals, &signal) != 0) continue;
        // A second Ctrl-C does not wait for a call that hangs.
        if (interruptSeen.exchange(true)) _exit(130);
    }
    return nullptr;
}
}

ZemMainFunction LoadDriverLibrary(const std::string& path, std::string& why) {
    // RTLD_NOW resolves the library's functions here, so a missing one is reported as a load
    // failure instead of ending a later call. RTLD_LOCAL keeps its names from satisfying other
    // libraries.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        // Read once into a variable, because dlerror clears its message when called.
        const char* text = dlerror();
        why = text ? text : "cannot load " + path;
        return nullptr;
    }
    void* symbol = dlsym(library, "ZemMain");
    if (!symbol) {
        why = path + " has no ZemMain";
        return nullptr;
    }
    // The library is not closed, since the returned function lies inside it.
    return reinterpret_cast<ZemMainFunction>(symbol);
}

std::string FindDefaultDriverPath() {
    char self[PATH_MAX];
    // readlink writes no terminating zero, so the string below is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "./librarur.so";
    std::string dir(self, static_cast<size_t>(n));
    size_t slash = dir.rfind('/');
    dir = slash == std::string::npos ? "." : dir.substr(0, slash);
#if defined(ZEMHOST_INSTALLED_DRIVER_DIR)
    // Installed, zemhost lies in bin/ and the driver in the library directory.
    std::string installed = dir + "/" ZEMHOST_INSTALLED_DRIVER_DIR "/librarur.so";
    // A driver beside the program wins. The installed path is chosen only if it exists; with
    // neither present, the path beside the program is returned and the load error names it.
    if (access((dir + "/librarur.so").c_str(), F_OK) != 0 && access(installed.c_str(), F_OK) == 0) return installed;
#endif
    return dir + "/librarur.so";
}

struct HostLock {
    pthread_mutex_t mutex;
};

HostLock* CreateHostLock() {
    auto* lock = new HostLock;
    pthread_mutex_init(&lock->mutex, nullptr);
    return lock;
}
void LockHost(HostLock* lock) { pthread_mutex_lock(&lock->mutex); }
void UnlockHost(HostLock* lock) { pthread_mutex_unlock(&lock->mutex); }

// Serves both as the caller's handle and as the new thread's argument, so it must outlive the
// thread.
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
    // The new thread may run before pthread_create has stored its id, so RunHostThread reads only
    // body and context, which are set already.
    if (pthread_create(&t->thread, nullptr, RunHostThread, t) != 0) {
        delete t;
        return nullptr;
    }
    return t;
}

// Waits for the body to return before freeing the record. Call it once for each started thread;
// null is accepted, so a failed start needs no check.
void JoinHostThread(HostThread* thread) {
    if (!thread) return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

// 1500 becomes 1 second and 500000000 nanoseconds, as the nanosecond part must stay below one
// second. An interrupted sleep is not resumed.
void SleepMillis(int ms) {
    timespec t{ms / 1000, static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&t, nullptr);
}

// Counts from an arbitrary point, so only differences between two readings mean anything.
int64_t ReadMonotonicMillis() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

int64_t ReadWallClockMillis() {
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

bool IsStderrTerminal() { return isatty(2) == 1; }
bool IsStdoutTerminal() { return isatty(1) == 1; }
bool IsStdinTerminal() { return isatty(0) == 1; }
bool MeasureTerminal(int& rows, int& columns) {
    winsize size{};
    // Standard error is asked when standard output is no terminal, so a size is still found with
    // the output piped.
    if (ioctl(1, TIOCGWINSZ, &size) != 0 && ioctl(2, TIOCGWINSZ, &size) != 0) return false;
    // A size of zero means the terminal does not know it; rows and columns are then left
    // untouched.
    if (size.ws_row == 0 || size.ws_col == 0) return false;
    rows = size.ws_row;
    columns = size.ws_col;
    return true;
}

bool CanRedrawLines(FILE* stream) {
    if (isatty(fileno(stream)) != 1) return false;
    // A terminal that says nothing of itself, or calls itself dumb, prints escapes as text.
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

void EraseLine(FILE* stream) { std::fputs("\r\033[K", stream); }
void MoveUpLines(FILE* stream, int lines) {
    // Terminals take a count of 0 as 1, so zero lines must send nothing.
    if (lines > 0) std::fprintf(stream, "\r\033[%dA", lines);
}
void EraseBelow(FILE* stream) { std::fputs("\033[J", stream); }

// Returns the program's exit status, or -1 with the reason in why if it could not be started, was
// lost or was ended by a signal.
int RunProgram(const std::string& program, const std::vector<std::string>& args, std::string& why) {
    std::vector<char*> argv;
    // The pointers lead into program and args, which outlive the call. The list starts with the
    // program's name and must end with a null pointer.
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // Looks the name up in PATH unless it contains a slash. The error comes back as the return
    // value and not in errno.
    int rc = posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        why = "cannot run " + program + ": " + std::strerror(rc);
        return -1;
    }
    int status = 0;
    // A wait broken off by a signal is taken up again; any other error means the exit status
    // cannot be had.
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) {
            why = "lost " + program + ": " + std::strerror(errno);
            return -1;
        }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    why = program + " ended by signal " + std::to_string(WTERMSIG(status));
    return -1;
}
void UseUtf8Console() {}

// The signals are blocked in every thread and taken by one waiting thread, so that no sleep
// inside a driver call is cut short by EINTR. Call before any other thread starts.
void InstallInterruptFlag() {
    sigemptyset(&interruptSignals);
    sigaddset(&interruptSignals, SIGINT);
    sigaddset(&interruptSignals, SIGTERM);
    // Threads inherit the mask of the thread that starts them, so blocking here covers the waiting
    // thread and those started later.
    pthread_sigmask(SIG_BLOCK, &interruptSignals, nullptr);
    // A closed output shows as a failed write instead of ending the process mid-call.
    signal(SIGPIPE, SIG_IGN);
    pthread_t waiter;
    // Detached because its loop never ends and nobody joins it.
    if (pthread_create(&waiter, nullptr, WaitForInterrupts, nullptr) == 0) pthread_detach(waiter);
}

bool WasInterrupted() { return interruptSeen.load(); }

void ClearInterruptFlag() { interruptSeen.store(false); }
#endif
