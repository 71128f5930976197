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
bool BuildObject(const StationSpec& station, const ObjectSpec& spec, SimObject& object, char* reason, size_t size);
bool BuildFault(const FaultSpec& spec, SimFault& fault);
bool Refuse(char* reason, size_t size, const char* what, unsigned cr, unsigned index);
void CopyText(uint8_t* to, size_t size, const std::string& text);
void PutLittle(uint8_t* at, unsigned bytes, uint64_t value);
void PutBig(uint8_t* at, unsigned bytes, uint64_t value);
}  // namespace

bool BuildCardState(const Plant& plant, CardState& state, char* reason, size_t reasonSize) {
    std::memset(&state, 0, sizeof state);
    BuildInfoRecords(plant.board, state);
    state.ringDelayMs = plant.board.ringDelayMs;
    state.baudRate = plant.board.baudRate;
    if (plant.stations.size() > maxStations) {
        std::snprintf(reason, reasonSize, "more than %d stations", maxStations);
        return false;
    }
    int objectCount = 0;
    for (size_t s = 0; s < plant.stations.size(); ++s) {
        const StationSpec& spec = plant.stations[s];
        if (spec.cr == 0 || spec.cr == 255) return Refuse(reason, reasonSize, "CR must be 1 to 254", spec.cr, 0);
        for (size_t t = 0; t < s; ++t)
            if (plant.stations[t].cr == spec.cr) return Refuse(reason, reasonSize, "CR given to two stations", spec.cr, 0);
        SimStation& station = state.stations[s];
        station.used = 1;
        station.cr = spec.cr;
        station.protocol = static_cast<uint8_t>(spec.protocol);
        station.format = static_cast<uint8_t>(spec.format);
        station.msbFirst = spec.order == ByteOrder::MsbFirst ? 1 : 0;
        station.heldDown = spec.connected ? 0 : 1;
        station.reconnectMs = spec.reconnectMs;
        station.firstObject = static_cast<uint16_t>(objectCount);
        for (const ObjectSpec& objectSpec : spec.objects) {
            if (objectCount >= maxObjects) {
                std::snprintf(reason, reasonSize, "more than %d objects", maxObjects);
                return false;
            }
            for (int o = station.firstObject; o < objectCount; ++o)
                if (state.objects[o].index == objectSpec.index)
                    return Refuse(reason, reasonSize, "index given to two objects", spec.cr, objectSpec.index);
            if (!BuildObject(spec, objectSpec, state.objects[objectCount], reason, reasonSize)) return false;
            ++objectCount;
        }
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

bool AddFaultTo(CardState& state, const FaultSpec& spec) {
    for (SimFault& fault : state.faults)
        if (!fault.used) return BuildFault(spec, fault);
    return false;
}

void StampCardState(CardState& state) {
    state.version = cardStateVersion;
    state.size = sizeof(CardState);
    state.pointerBits = sizeof(void*) * 8;
    // The tag goes last: another process that opens the card waits until it is there.
    __atomic_store_n(&state.tag, cardStateTag, __ATOMIC_RELEASE);
}

bool CardStateMatches(const CardState& state) {
    return state.tag == cardStateTag && state.version == cardStateVersion && state.size == sizeof(CardState) &&
           state.pointerBits == sizeof(void*) * 8;
}

namespace {
void BuildInfoRecords(const BoardSpec& board, CardState& state) {
    CopyText(state.boardInfo, 16, board.driverVersion);
    for (int n = 0; n < 4; ++n) {
        uint8_t* entry = state.boardInfo + 16 + 10 * n;
        PutLittle(entry, 2, static_cast<uint64_t>(n));
        PutLittle(entry + 2, 2, board.available);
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

bool BuildObject(const StationSpec& station, const ObjectSpec& spec, SimObject& object, char* reason, size_t size) {
    std::memset(&object, 0, sizeof object);
    object.index = spec.index;
    object.objectCode = spec.objectCode;
    object.dataType = spec.dataType;
    object.elements = spec.elements == 0 ? 1 : spec.elements;
    object.stringLength = spec.stringLength;
    object.liveKind = static_cast<uint8_t>(spec.live.kind);
    object.liveLow = spec.live.low;
    object.liveHigh = spec.live.high;
    object.livePeriodMs = spec.live.periodMs == 0 ? 1 : spec.live.periodMs;
    if (spec.name.size() >= objectNameBytes) return Refuse(reason, size, "name longer than 32 characters", station.cr, spec.index);
    std::memcpy(object.name, spec.name.data(), spec.name.size());
    unsigned bytes = 0;
    if (station.format == Format::Philips && spec.index % 10 == 7) bytes = philipsBlockBytes;
    else if (spec.dataType == typeString) bytes = spec.stringLength;
    else if (ElementBytes(spec.dataType) != 0) bytes = ElementBytes(spec.dataType) * object.elements;
    else return Refuse(reason, size, "unknown data type", station.cr, spec.index);
    if (bytes > objectValueBytes) return Refuse(reason, size, "value larger than 256 bytes", station.cr, spec.index);
    if (spec.bytes.size() > bytes) return Refuse(reason, size, "initial value longer than the object", station.cr, spec.index);
    object.byteSize = static_cast<uint16_t>(bytes);
    if (!spec.bytes.empty()) std::memcpy(object.value, spec.bytes.data(), spec.bytes.size());
    return true;
}

bool BuildFault(const FaultSpec& spec, SimFault& fault) {
    std::memset(&fault, 0, sizeof fault);
    if (spec.detail.size() > faultDetailBytes) return false;
    fault.used = 1;
    fault.kind = static_cast<uint8_t>(spec.kind);
    fault.span = static_cast<uint8_t>(spec.span);
    fault.cr = spec.cr;
    fault.services = spec.services;
    fault.code = spec.code;
    fault.rc = spec.rc;
    fault.index = spec.index;
    fault.infoNumber = spec.infoNumber;
    fault.delayMs = spec.delayMs;
    fault.remaining = spec.count;
    double p = spec.probability < 0 ? 0 : (spec.probability > 1 ? 1 : spec.probability);
    fault.threshold = p >= 1 ? 0xFFFFFFFFu : static_cast<uint32_t>(std::floor(p * 4294967296.0));
    fault.random = spec.seed == 0 ? 0x9E3779B9u : spec.seed;
    fault.detailLength = static_cast<uint16_t>(spec.detail.size());
    if (!spec.detail.empty()) std::memcpy(fault.detail, spec.detail.data(), spec.detail.size());
    return true;
}

bool Refuse(char* reason, size_t size, const char* what, unsigned cr, unsigned index) {
    std::snprintf(reason, size, "station CR %u, object %u: %s", cr, index, what);
    return false;
}

void CopyText(uint8_t* to, size_t size, const std::string& text) {
    std::memset(to, 0, size);
    std::memcpy(to, text.data(), text.size() < size ? text.size() : size);
}

void PutLittle(uint8_t* at, unsigned bytes, uint64_t value) { PutUnsigned(at, bytes, value, false); }

void PutBig(uint8_t* at, unsigned bytes, uint64_t value) { PutUnsigned(at, bytes, value, true); }
}  // namespace

}  // namespace cifsim
