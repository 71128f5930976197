// Any bytes written into the block the instance's processes share beside its mutex, between
// the driver's calls, as a crashed writer, another build or a stray tool could leave them: the
// driver must go on without reading or writing outside its own memory.
#include <cstdint>
#include <cstring>
#include "function_number.h"
#include "host_records.h"
#include "instance_area.h"
#include "platform/named_mutex.h"
#include "zem_main.h"

namespace {
constexpr int32_t instance = 96;

int32_t Call(InstanceArea& area, int32_t function, void* params) {
    CallRecord call{};
    call.area = &area;
    call.function = function;
    call.instance = instance;
    call.params = params;
    return ZemMain(&call);
}

// Patches: a 16-bit offset (its top bits pick where, so that the records at the start of the
// block are hit often), a length, then that many bytes.
void Patch(uint8_t* shared, const uint8_t* data, size_t size) {
    size_t at = 0;
    while (size - at >= 3) {
        uint32_t offset = static_cast<uint32_t>(data[at] | data[at + 1] << 8);
        switch (offset >> 14) {
        case 0:
            offset &= 0xFF;
            break;   // the mailbox's record
        case 1:
            offset = 256 + (offset & 0x3FF);
            break;   // the counters' head
        default:
            offset %= namedMutexSharedBytes;
            break;
        }
        size_t length = data[at + 2];
        at += 3;
        if (length > size - at) length = size - at;
        if (length > namedMutexSharedBytes - offset) length = namedMutexSharedBytes - offset;
        std::memcpy(shared + offset, data + at, length);
        at += length;
    }
}
}   // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static InstanceArea area;
    static bool started = false;
    // The block as a sound run leaves it, put back before each input, so that every input
    // starts from records the driver set up rather than from the last input's ruins.
    static uint8_t sound[namedMutexSharedBytes];
    alignas(8) uint8_t value[512] = {};
    GateRecord::ExchangeView gate{};
    gate.cr = 1;
    gate.memtype = 6;
    gate.objAddr = 10 << 16;
    gate.bit = -1;
    gate.count = 1;
    gate.value = value;
    if (!started) {
        StartParams start{};
        start.startTimeout = 1;
        if (Call(area, functionColdStart, &start) != 0) return 0;
        Call(area, functionSingleRead, &gate);
        const void* made = NamedMutexShared(area.mutex);
        if (made == nullptr) return 0;
        std::memcpy(sound, made, sizeof sound);
        started = true;
    }
    uint8_t* shared = static_cast<uint8_t*>(NamedMutexShared(area.mutex));
    std::memcpy(shared, sound, sizeof sound);
    Patch(shared, data, size);
    Call(area, functionSingleRead, &gate);
    Patch(shared, data, size);
    Call(area, functionSingleWrite, &gate);
    gate.count = 100;
    Call(area, functionBlockRead, &gate);
    return 0;
}
