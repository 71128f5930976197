// Shared cards on Windows: the card's state in a named file mapping of the session's namespace,
// per user, namespace setting and card number, guarded by a named mutex. Both carry the default security of the creating user's
// token, so other users cannot open them; the mapping goes away with the last handle to it,
// which includes the handles of processes that died.
#include <windows.h>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include "platform/clock.h"
#include "sim/card_handle.h"
#include "sim/plant_source.h"

namespace cifsim {

namespace {
struct Mapping {
    HANDLE mapping = nullptr;
    HANDLE mutex = nullptr;
};

std::string SharedName(unsigned short card);
void AppendSafe(std::string& to, const char* text);
bool AddUser(CardState& state);
void Release(Mapping* m, CardState* state);
}  // namespace

short AttachSharedCard(unsigned short card, CardHandle& handle) {
    std::string name = SharedName(card);
    Mapping* m = new (std::nothrow) Mapping;
    if (m == nullptr) return sharedCardFailed;
    m->mutex = CreateMutexA(nullptr, FALSE, (name + "-lock").c_str());
    if (m->mutex == nullptr) {
        Release(m, nullptr);
        return sharedCardFailed;
    }
    // Creation and first use happen under the card's mutex, so a second process waits for the first.
    DWORD waited = WaitForSingleObject(m->mutex, 10000);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        Release(m, nullptr);
        return sharedCardFailed;
    }
    m->mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(CardState), name.c_str());
    bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    CardState* state = nullptr;
    if (m->mapping != nullptr)
        state = static_cast<CardState*>(MapViewOfFile(m->mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(CardState)));
    short rc = 0;
    if (state == nullptr) {
        std::fprintf(stderr, "cifsim: card %u: shared memory %s cannot be used; refused\n", card, name.c_str());
        rc = sharedCardFailed;
    } else if (!existed) {
        std::string plantName;
        if (BuildConfiguredCard(*state, card, plantName)) {
            state->ringJoinMicros = NowMicros() + uint64_t{state->ringDelayMs} * 1000;
            AddUser(*state);
            StampCardState(*state);
        } else {
            rc = plantRefused;
        }
    } else if (!CardStateMatches(*state)) {
        std::fprintf(stderr, "cifsim: card %u: shared memory %s has another layout or version; refused\n", card,
                     name.c_str());
        rc = sharedCardFailed;
    } else {
        std::string wanted = ConfiguredPlantName();
        if (wanted != state->plantName)
            std::fprintf(stderr,
                         "cifsim: card %u is already open with plant %s; plant %s is not read, the card is used as it is\n",
                         card, state->plantName, wanted.c_str());
        if (!AddUser(*state)) rc = sharedCardFailed;
    }
    ReleaseMutex(m->mutex);
    if (rc != 0) {
        Release(m, state);
        return rc;
    }
    handle.state = state;
    handle.osMapping = m;
    return 0;
}

void DetachSharedCard(unsigned short, CardHandle& handle) {
    Mapping* m = static_cast<Mapping*>(handle.osMapping);
    if (m == nullptr) return;
    if (handle.state != nullptr) {
        LockCard(handle);
        CardState& state = *handle.state;
        int32_t self = static_cast<int32_t>(GetCurrentProcessId());
        int kept = 0;
        for (int i = 0; i < state.userCount && i < maxUsers; ++i)
            if (state.users[i] != self) state.users[kept++] = state.users[i];
        state.userCount = kept;
        UnlockCard(handle);
    }
    Release(m, handle.state);
    handle.state = nullptr;
    handle.osMapping = nullptr;
}

void LockSharedCard(CardHandle& handle) {
    // An abandoned mutex (its holder died) leaves the card as it was; go on with it.
    WaitForSingleObject(static_cast<Mapping*>(handle.osMapping)->mutex, INFINITE);
}

void UnlockSharedCard(CardHandle& handle) { ReleaseMutex(static_cast<Mapping*>(handle.osMapping)->mutex); }

namespace {
std::string SharedName(unsigned short card) {
    std::string name = "Local\\cifsim-";
    const char* user = std::getenv("USERNAME");
    AppendSafe(name, user ? user : "");
    name += '-';
    const char* ns = std::getenv("CIFSIM_NAMESPACE");
    AppendSafe(name, ns ? ns : "");
    name += "-card" + std::to_string(card);
    return name;
}

// Only letters, digits, '-' and '_' go into the names, so that no setting can point them elsewhere.
void AppendSafe(std::string& to, const char* text) {
    for (const char* c = text; *c != 0 && to.size() < 100; ++c)
        if ((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' || *c == '_')
            to += *c;
}

bool AddUser(CardState& state) {
    if (state.userCount >= maxUsers) return false;
    state.users[state.userCount++] = static_cast<int32_t>(GetCurrentProcessId());
    return true;
}

void Release(Mapping* m, CardState* state) {
    if (state != nullptr) UnmapViewOfFile(state);
    if (m->mapping != nullptr) CloseHandle(m->mapping);
    if (m->mutex != nullptr) CloseHandle(m->mutex);
    delete m;
}
}  // namespace

}  // namespace cifsim
