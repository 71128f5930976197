// Building a card's fixed-size state from a plant description.
#include "sim/card_state.h"
#include <cmath>
#include <cstdio>
#include <cstring>
#include "sim/plant.h"
#include "sim/values.h"

namespace cifsim {

namespace {
constexpr uint16_t philipsBlockBytes = 128;

void BuildInfoRecords(const BoardSpec& board, CardState& state);
bool BuildObject(const StationSpec& station, const ObjectSpec& desc, SimObject& object, char* reason, size_t size);
bool BuildFault(const FaultSpec& desc, SimFault& fault);
bool Refuse(char* reason, size_t size, const char* what, unsigned cr, unsigned index);
void CopyText(uint8_t* to, size_t size, const std::string& text);
void PutLittle(uint8_t* at, unsigned bytes, uint64_t value);
void PutBig(uint8_t* at, unsigned bytes, uint64_t value);
}  // namespace

// Stops at the first thing that does not fit and leaves `state` partly filled, so after false the
// caller must discard it. Success does not set the tag: StampCardState does that once the caller
// has filled in the rest.
bool BuildCardState(const Plant& plant, CardState& state, char* reason, size_t reasonSize) {
    // Zero is the starting value the rest relies on: no tag yet, and fault and reply slots that
    // count as free.
    std::memset(&state, 0, sizeof state);
    BuildInfoRecords(plant.board, state);
    state.ringDelayMs = plant.board.ringDelayMs;
    state.baudRate = plant.board.baudRate;
    if (plant.stations.size() > maxStations) {
        std::snprintf(reason, reasonSize, "more than %d stations", maxStations);
        return false;
    }
    // Runs on across all stations, because they share one object table and each owns a contiguous
    // slice of it.
    int objectCount = 0;
    for (size_t s = 0; s < plant.stations.size(); ++s) {
        const StationSpec& desc = plant.stations[s];
        if (desc.cr == 0 || desc.cr == 255) return Refuse(reason, reasonSize, "CR must be 1 to 254", desc.cr, 0);
        // Compares with the earlier stations only, which is enough to catch each pair once.
        for (size_t t = 0; t < s; ++t)
            if (plant.stations[t].cr == desc.cr) return Refuse(reason, reasonSize, "CR given to two stations", desc.cr, 0);
        SimStation& station = state.stations[s];
        station.used = 1;
        station.cr = desc.cr;
        station.protocol = static_cast<uint8_t>(desc.protocol);
        station.format = static_cast<uint8_t>(desc.format);
        station.msbFirst = desc.order == ByteOrder::MsbFirst ? 1 : 0;
        station.heldDown = desc.connected ? 0 : 1;
        station.reconnectMs = desc.reconnectMs;
        station.firstObject = static_cast<uint16_t>(objectCount);
        for (const ObjectSpec& objectSpec : desc.objects) {
            if (objectCount >= maxObjects) {
                std::snprintf(reason, reasonSize, "more than %d objects", maxObjects);
                return false;
            }
            // Searches only this station's slice, so two stations may each have an object 100 but
            // one station may not have it twice.
            for (int o = station.firstObject; o < objectCount; ++o)
                if (state.objects[o].index == objectSpec.index)
                    return Refuse(reason, reasonSize, "index given to two objects", desc.cr, objectSpec.index);
            if (!BuildObject(desc, objectSpec, state.objects[objectCount], reason, reasonSize)) return false;
            ++objectCount;
        }
        // With 5 objects in the first station and 3 in the second, the slices are first 0, count 5
        // and first 5, count 3.
        station.objectCount = static_cast<uint16_t>(objectCount - station.firstObject);
    }
    state.objectCount = objectCount;
    for (const FaultSpec& fault : plant.faults) {
        if (!AddFaultTo(state, fault)) {
            std::snprintf(reason, reasonSize, "more than %d faults, or a fault detail longer than %d bytes", maxFaults,
                          faultDetailBytes);
            return false;
        }
    }
    return true;
}

// Takes the first free slot. The control API's AddFault also comes through here, with the card's
// lock held, while BuildCardState works on a state that is still being built.
bool AddFaultTo(CardState& state, const FaultSpec& desc) {
    for (SimFault& fault : state.faults)
        if (!fault.used) return BuildFault(desc, fault);
    return false;
}

void StampCardState(CardState& state) {
    state.version = cardStateVersion;
    state.size = sizeof(CardState);
    state.pointerBits = sizeof(void*) * 8;
    // The tag goes last: another process that opens the card waits until it is there.
    __atomic_store_n(&state.tag, cardStateTag, __ATOMIC_RELEASE);
}

// The size and pointer width are compared as well as the version, so a 32-bit and a 64-bit process
// do not take each other's layout for their own.
bool CardStateMatches(const CardState& state) {
    return state.tag == cardStateTag && state.version == cardStateVersion && state.size == sizeof(CardState) &&
           state.pointerBits == sizeof(void*) * 8;
}

namespace {
void BuildInfoRecords(const BoardSpec& board, CardState& state) {
    CopyText(state.boardInfo, 16, board.driverVersion);
    for (int n = 0; n < 4; ++n) {
        // Four 10-byte entries follow the 16-byte version text; the last starts at 46 and ends at
        // 56, exactly the size of boardInfo.
        uint8_t* entry = state.boardInfo + 16 + 10 * n;
        PutLittle(entry, 2, static_cast<uint64_t>(n));
        PutLittle(entry + 2, 2, board.available);
        // Each board number gets its own address, 0x1000 above the one before: board 2 is at the
        // base plus 0x2000.
        PutLittle(entry + 4, 4, board.physicalAddress + 0x1000u * static_cast<uint32_t>(n));
        PutLittle(entry + 8, 2, board.irq);
    }
    // The version record's numbers are kept most significant byte first, as the card reports them.
    PutBig(state.versionInfo, 4, board.date);
    PutBig(state.versionInfo + 4, 4, board.deviceNumber);
    PutBig(state.versionInfo + 8, 4, board.serialNumber);
    PutBig(state.versionInfo + 12, 4, board.reserved);
    CopyText(state.versionInfo + 16, 16, board.osIdentifier);
    CopyText(state.firmwareInfo, 16, board.firmwareName);
    CopyText(state.firmwareInfo + 16, 16, board.firmwareVersion);
    state.deviceInfo[0] = 0;
    state.deviceInfo[1] = board.deviceType;
    state.deviceInfo[2] = board.deviceModel;
    CopyText(state.deviceInfo + 3, 3, board.identifier);
}

bool BuildObject(const StationSpec& station, const ObjectSpec& desc, SimObject& object, char* reason, size_t size) {
    std::memset(&object, 0, sizeof object);
    object.index = desc.index;
    object.objectCode = desc.objectCode;
    object.dataType = desc.dataType;
    // A count of 0 means a single element; left at 0, the size computed below would be 0 too.
    object.elements = desc.elements == 0 ? 1 : desc.elements;
    object.stringLength = desc.stringLength;
    object.liveKind = static_cast<uint8_t>(desc.live.kind);
    object.liveLow = desc.live.low;
    object.liveHigh = desc.live.high;
    object.livePeriodMs = desc.live.periodMs == 0 ? 1 : desc.live.periodMs;
    // The field has 33 bytes, so a name of 32 characters still keeps a terminating zero from the
    // memset above.
    if (desc.name.size() >= objectNameBytes) return Refuse(reason, size, "name longer than 32 characters", station.cr, desc.index);
    std::memcpy(object.name, desc.name.data(), desc.name.size());
    unsigned bytes = 0;
    // Tested before the data type: on a Philips station an index ending in 7, such as 107, is a
    // 128-byte block whatever type the plant gives it.
    if (station.format == Format::Philips && desc.index % 10 == 7) bytes = philipsBlockBytes;
    else if (desc.dataType == typeString) bytes = desc.stringLength;
    else if (ElementBytes(desc.dataType) != 0) bytes = ElementBytes(desc.dataType) * object.elements;
    else return Refuse(reason, size, "unknown data type", station.cr, desc.index);
    // Checked before anything is copied into the fixed array. For 2-byte elements, 128 of them
    // make 256 bytes and fit, while 129 make 258 and are refused.
    if (bytes > objectValueBytes) return Refuse(reason, size, "value larger than 256 bytes", station.cr, desc.index);
    if (desc.bytes.size() > bytes) return Refuse(reason, size, "initial value longer than the object", station.cr, desc.index);
    object.byteSize = static_cast<uint16_t>(bytes);
    // A shorter initial value fills the front of the object, and the bytes after it stay zero.
    if (!desc.bytes.empty()) std::memcpy(object.value, desc.bytes.data(), desc.bytes.size());
    return true;
}

bool BuildFault(const FaultSpec& desc, SimFault& fault) {
    std::memset(&fault, 0, sizeof fault);
    // Comes before `used` is set, so a fault refused for its detail leaves the slot free.
    if (desc.detail.size() > faultDetailBytes) return false;
    fault.used = 1;
    fault.kind = static_cast<uint8_t>(desc.kind);
    fault.span = static_cast<uint8_t>(desc.span);
    fault.cr = desc.cr;
    fault.services = desc.services;
    fault.code = desc.code;
    fault.rc = desc.rc;
    fault.index = desc.index;
    fault.infoNumber = desc.infoNumber;
    fault.delayMs = desc.delayMs;
    fault.remaining = desc.count;
    double p = desc.probability < 0 ? 0 : (desc.probability > 1 ? 1 : desc.probability);
    // The probability becomes a fraction of 2^32: 0.25 gives 1073741824. A probability of 1 would
    // give 2^32 itself, which does not fit 32 bits, so it takes the largest value instead.
    fault.threshold = p >= 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::floor(p * 4294967296.0));
    // Seed 0 is replaced by a fixed nonzero number, so the generator never starts from 0 and two
    // faults with seed 0 start alike.
    fault.random = desc.seed == 0 ? 0x9E3779B9u : desc.seed;
    fault.detailLength = static_cast<uint16_t>(desc.detail.size());
    if (!desc.detail.empty()) std::memcpy(fault.detail, desc.detail.data(), desc.detail.size());
    return true;
}

// Always returns false, so a caller can write the reason and give up in one statement. Faults of
// the station as a whole are reported as object 0.
bool Refuse(char* reason, size_t size, const char* what, unsigned cr, unsigned index) {
    std::snprintf(reason, size, "station CR %u, object %u: %s", cr, index, what);
    return false;
}

// Fills a fixed field: in 3 bytes, "AB" becomes A, B, 0 and "ABCD" becomes A, B, C. A text that
// fills the field has no terminating zero.
void CopyText(uint8_t* to, size_t size, const std::string& text) {
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), text.size() < size ? text.size() : size);
}

void PutLittle(uint8_t* at, unsigned bytes, uint64_t value) { PutUnsigned(at, bytes, value, false); }

void PutBig(uint8_t* at, unsigned bytes, uint64_t value) { PutUnsigned(at, bytes, value, true); }
}  // namespace

}  // namespace cifsim
