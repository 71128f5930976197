// The control API: private cards and access to a card's stations, values, faults and traffic.
#include <cstdio>
#include <cstring>
#include <new>
#include "platform/clock.h"
#include "sim/card_handle.h"
#include "sim/station.h"
#include "sim/values.h"

namespace cifsim {

namespace {
void DropHandle(unsigned short card, CardHandle& handle);
CardHandle* Usable(unsigned short card);
template <class Result, class Use>
Result WithObject(unsigned short card, uint8_t cr, uint16_t index, Result fallback, Use use);
}  // namespace

// The new state is built completely before the handle is touched, so a plant that is refused
// leaves the card as it was.
bool UsePrivateCard(unsigned short card, const Plant& plant) {
    CardHandle* handle = HandleOf(card);
    if (handle == nullptr) return false;
    CardState* state = new (std::nothrow) CardState;
    if (state == nullptr) return false;
    char reason[200] = {};
    if (!BuildCardState(plant, *state, reason, sizeof reason)) {
        std::fprintf(stderr, "cifsim: private card %u refused: %s\n", card, reason);
        delete state;
        return false;
    }
    std::snprintf(state->plantName, sizeof state->plantName, "private");
    // The delay is widened to 64 bits before multiplying; in 32 bits, 5000000 ms times 1000 would
    // overflow.
    state->ringJoinMicros = NowMicros() + uint64_t{state->ringDelayMs} * 1000;
    StampCardState(*state);
    LockRegistry();
    // Must come before the assignments below: it frees the previous state and lock and resets the
    // very fields that are set next.
    DropHandle(card, *handle);
    handle->state = state;
    handle->isPrivate = true;
    handle->keepTraffic = true;
    // DropHandle has cleared osLock if the old card was private, so a new lock is made here;
    // LockCard uses it because isPrivate is set.
    InitPrivateLock(*handle);
    UnlockRegistry();
    return true;
}

// Holds the registry lock over the whole loop, as DropHandle needs. Open and init counts go back
// to 0 as well.
void ResetCards() {
    LockRegistry();
    for (unsigned short card = 0; card < maxCards; ++card) DropHandle(card, *HandleOf(card));
    UnlockRegistry();
}

bool SetBytes(unsigned short card, uint8_t cr, uint16_t index, const std::vector<uint8_t>& bytes, uint16_t offset) {
    return WithObject(card, cr, index, false, [&](SimStation&, SimObject& object) {
        // Writes everything or nothing: 3 bytes at offset 14 of a 16-byte object reach 17 and are
        // refused.
        if (offset + bytes.size() > object.byteSize) return false;
        // An empty vector may have a null data pointer, which memcpy must not be given.
        if (!bytes.empty()) std::memcpy(object.value + offset, bytes.data(), bytes.size());
        return true;
    });
}

std::vector<uint8_t> GetBytes(unsigned short card, uint8_t cr, uint16_t index) {
    return WithObject(card, cr, index, std::vector<uint8_t>{}, [&](SimStation& station, SimObject& object) {
        // A live value is worked out on reading, so it is refreshed before the bytes are copied
        // out.
        RefreshLive(station, object, NowMicros());
        return std::vector<uint8_t>(object.value, object.value + object.byteSize);
    });
}

bool SetInteger(unsigned short card, uint8_t cr, uint16_t index, int64_t value, uint16_t element) {
    return WithObject(card, cr, index, false, [&](SimStation& station, SimObject& object) {
        // The value passes through a double, which holds whole numbers exactly up to 2^53; larger
        // ones may be rounded.
        return EncodeNumber(station, object, element, static_cast<double>(value));
    });
}

// Returns 0 when the card, station or object is missing, which the caller cannot tell from a
// stored 0.
int64_t GetInteger(unsigned short card, uint8_t cr, uint16_t index, uint16_t element) {
    return WithObject(card, cr, index, int64_t{0}, [&](SimStation& station, SimObject& object) {
        RefreshLive(station, object, NowMicros());
        double value = 0;
        DecodeNumber(station, object, element, value);
        // The cast drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<int64_t>(value);
    });
}

bool SetFloat(unsigned short card, uint8_t cr, uint16_t index, float value, uint16_t element) {
    return WithObject(card, cr, index, false, [&](SimStation& station, SimObject& object) {
        // The type test comes first, so an object of another type is left unchanged and the result
        // is false.
        return object.dataType == typeFloat && EncodeNumber(station, object, element, value);
    });
}

float GetFloat(unsigned short card, uint8_t cr, uint16_t index, uint16_t element) {
    return WithObject(card, cr, index, 0.0f, [&](SimStation& station, SimObject& object) {
        RefreshLive(station, object, NowMicros());
        double value = 0;
        DecodeNumber(station, object, element, value);
        return static_cast<float>(value);
    });
}

bool SetString(unsigned short card, uint8_t cr, uint16_t index, const std::string& text) {
    return WithObject(card, cr, index, false, [&](SimStation&, SimObject& object) {
        if (text.size() > object.byteSize) return false;
        // Clears the old text first; otherwise "abc" written over "simulated" would read back as
        // "abculated".
        std::memset(object.value, 0, object.byteSize);
        std::memcpy(object.value, text.data(), text.size());
        return true;
    });
}

std::string GetString(unsigned short card, uint8_t cr, uint16_t index) {
    return WithObject(card, cr, index, std::string{}, [&](SimStation&, SimObject& object) {
        // Bounded by byteSize as well as by a zero, because a text that fills the object has no
        // terminator.
        size_t n = 0;
        while (n < object.byteSize && object.value[n] != 0) ++n;
        return std::string(reinterpret_cast<const char*>(object.value), n);
    });
}

bool SetConnected(unsigned short card, uint8_t cr, bool up) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return false;
    CardGuard hold(*handle);
    SimStation* station = FindStation(*handle->state, cr);
    if (station == nullptr) return false;
    station->heldDown = up ? 0 : 1;
    // Going up also ends an abort's waiting time, which is kept apart from heldDown and would
    // otherwise still run. Going down leaves that time alone.
    if (up) station->downUntilMicros = 0;
    return true;
}

bool IsConnected(unsigned short card, uint8_t cr) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return false;
    CardGuard hold(*handle);
    SimStation* station = FindStation(*handle->state, cr);
    return station != nullptr && Connected(*station, NowMicros());
}

void HoldOutOfRing(unsigned short card, bool hold) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return;
    CardGuard guard(*handle);
    handle->state->holdOutOfRing = hold ? 1 : 0;
}

bool InRing(unsigned short card) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return false;
    CardGuard hold(*handle);
    // The two arguments select the overload that works on a card's state, so this is not a
    // recursive call.
    return InRing(*handle->state, NowMicros());
}

bool AddFault(unsigned short card, const FaultSpec& fault) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return false;
    CardGuard hold(*handle);
    return AddFaultTo(*handle->state, fault);
}

void ClearFaults(unsigned short card) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return;
    CardGuard hold(*handle);
    // Clearing `used` is enough to free a slot, since BuildFault zeroes the whole entry before it
    // is used again.
    for (SimFault& fault : handle->state->faults) fault.used = 0;
}

int QueuedReplies(unsigned short card) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return 0;
    CardGuard hold(*handle);
    int n = 0;
    for (const QueuedReply& q : handle->state->queue) n += q.used ? 1 : 0;
    return n;
}

std::vector<TrafficRecord> Traffic(unsigned short card) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return {};
    CardGuard hold(*handle);
    // The caller gets a copy made under the lock, so later exchanges do not change it.
    return TrafficInOrder(*handle);
}

void KeepTraffic(unsigned short card, bool keep) {
    // Uses HandleOf rather than Usable, so that keeping can be switched on before the card has a
    // state; then there is no card lock to take.
    CardHandle* handle = HandleOf(card);
    if (handle == nullptr) return;
    // The registry lock comes first, then the card's. While it is held, UsePrivateCard and
    // ResetCards cannot replace the state, so both null tests below agree and the card lock is
    // released exactly when it was taken.
    LockRegistry();
    if (handle->state != nullptr) LockCard(*handle);
    handle->keepTraffic = keep;
    if (!keep) handle->traffic.clear();
    if (handle->state != nullptr) UnlockCard(*handle);
    UnlockRegistry();
}

void ClearTraffic(unsigned short card) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return;
    CardGuard hold(*handle);
    handle->traffic.clear();
}

namespace {
// The caller must hold the registry lock. A private card's state and lock belong to this process
// and are freed here; a shared card is only detached, as other processes may still use it. A
// handle without a state just has its fields reset.
void DropHandle(unsigned short card, CardHandle& handle) {
    if (handle.isPrivate) {
        delete handle.state;
        FreePrivateLock(handle);
    } else if (handle.state != nullptr) {
        DetachSharedCard(card, handle);
    }
    // Usable takes a non-null state as a card that can be used, so a pointer to the old state must
    // not remain.
    handle.state = nullptr;
    handle.isPrivate = false;
    handle.openCount = 0;
    handle.initCount = 0;
    handle.keepTraffic = false;
    handle.traffic.clear();
}

CardHandle* Usable(unsigned short card) {
    CardHandle* handle = HandleOf(card);
    return handle != nullptr && handle->state != nullptr ? handle : nullptr;
}

// Runs `use` on the station and object under the card's lock; `fallback` when either is missing.
template <class Result, class Use>
Result WithObject(unsigned short card, uint8_t cr, uint16_t index, Result fallback, Use use) {
    CardHandle* handle = Usable(card);
    if (handle == nullptr) return fallback;
    // Held until the function returns, so `use` both changes the object and builds its result
    // under the lock. `use` must not call another control function for the same card's lock.
    CardGuard hold(*handle);
    SimStation* station = FindStation(*handle->state, cr);
    // A missing station also gives a null object, so the one test below covers both cases.
    SimObject* object = station ? FindObject(*handle->state, *station, index) : nullptr;
    if (object == nullptr) return fallback;
    // Result is deduced from `fallback`, which is why callers pass int64_t{0} or 0.0f: that type
    // decides what the value from `use` is converted to.
    return use(*station, *object);
}
}  // namespace

}  // namespace cifsim
