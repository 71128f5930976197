#include "exchange/block.h"
#include <cstring>
#include "card/request.h"
#include "codes.h"
#include "exchange/card_ready.h"
#include "codec/siemens_float.h"
#include "codec/type_sizes.h"
#include "exchange/encodings.h"
#include "exchange/exchange_guard.h"
#include "exchange/host_buffer.h"
#include "exchange/read_retry.h"
#include "exchange/station_order.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
void StoreBlock(const GateRecord::ExchangeView* gate, const InstanceArea* area);
int32_t PlaceBlock(const GateRecord::ExchangeView* gate, InstanceArea* area);
int32_t PlaceBitBlock(const GateRecord::ExchangeView* gate, InstanceArea* area, bool swap);
}

int32_t BlockRead(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    GateRecord::ExchangeView* gate = static_cast<GateRecord::ExchangeView*>(call->params);
    if (!BlockGateIsSound("BlockRead", gate)) return resultRefused;
    int32_t ready = ReadyForRequest(call, gate->cr);
    if (ready != resultDone) return ready;
    int32_t result = ReadWithRetries(gate, area);
    if (result != resultDone) return result;
    StoreBlock(gate, area);
    return resultDone;
}

int32_t BlockWrite(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    GateRecord::ExchangeView* gate = static_cast<GateRecord::ExchangeView*>(call->params);
    if (gate->memtype == memtypeString) {
        err(logLevelError, "RARUR> BlockWrite() not allowed for string gates");
        return resultRefused;
    }
    if (!BlockGateIsSound("BlockWrite", gate)) return resultRefused;
    int32_t ready = ReadyForRequest(call, gate->cr);
    if (ready != resultDone) return ready;
    int32_t placed = PlaceBlock(gate, area);
    if (placed != resultDone) return placed;
    uint32_t valueBytes = static_cast<uint32_t>(BytesPerType(gate->memtype)) * static_cast<uint32_t>(gate->count);
    return SendRequest(valueBytes, gate, area);
}

namespace {
// Element k of the reply into slot k of the host's buffer. The guard has kept
// valueDataOffset + the block's bytes inside the reply data.
void StoreBlock(const GateRecord::ExchangeView* gate, const InstanceArea* area) {
    const uint8_t* data = area->reply.data;
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    int32_t memtype = gate->memtype;
    uint32_t count = static_cast<uint32_t>(gate->count);
    void* value = gate->value;
    bool swap = SwapApplies(area, cr);
    bool siemens = SiemensApplies(area, cr, memtype);
    // On a Philips station consecutive 32-bit elements overlap by two bytes.
    uint32_t stride32 = area->formatByCr[cr] == formatPhilips ? 2 : 4;
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t byte = data[valueDataOffset + k];
        switch (memtype) {
        case memtypeBoolean:
            Store16(value, 2 * k, byte != 0);
            break;
        case memtypeSigned8:
            Store16(value, 2 * k, static_cast<uint16_t>(static_cast<int8_t>(byte)));
            break;
        case memtypeUnsigned8:
            Store16(value, 2 * k, byte);
            break;
        case memtypeSigned16:
        case memtypeUnsigned16:
            Store16(value, 2 * k, TakeStation16(data, valueDataOffset + 2 * k, swap));
            break;
        case memtypeSigned32:
        case memtypeUnsigned32:
            Store32(value, 4 * k, TakeStation32(data, valueDataOffset + stride32 * k, swap));
            break;
        case memtypeFloat: {
            uint32_t pattern = TakeStation32(data, valueDataOffset + 4 * k, swap);
            Store32(value, 4 * k, siemens ? SiemensToIeee(pattern) : pattern);
            break;
        }
        default:
            break;
        }
    }
}

// Fills the request data from byte 8 on; resultDone, or the refusal of a bit block.
int32_t PlaceBlock(const GateRecord::ExchangeView* gate, InstanceArea* area) {
    uint8_t* data = area->request.data;
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    int32_t memtype = gate->memtype;
    uint32_t count = static_cast<uint32_t>(gate->count);
    const uint8_t* host = static_cast<const uint8_t*>(gate->value);
    bool swap = SwapApplies(area, cr);
    bool siemens = SiemensApplies(area, cr, memtype);
    bool bitBlock = gate->bit != -1;
    bool packs = memtype == memtypeSigned8 || memtype == memtypeUnsigned8 || memtype == memtypeSigned16 ||
                 memtype == memtypeUnsigned16;
    if (bitBlock && packs) return PlaceBitBlock(gate, area, swap);
    for (uint32_t k = 0; k < count; ++k) {
        switch (memtype) {
        case memtypeBoolean:
            data[valueDataOffset + k] = host[k] != 0;
            break;
        case memtypeSigned8:
        case memtypeUnsigned8:
            data[valueDataOffset + k] = host[k];
            break;
        case memtypeSigned16:
        case memtypeUnsigned16:
            PutStation16(data, valueDataOffset + 2 * k, Load16(host, 2 * k), swap);
            break;
        case memtypeSigned32:
        case memtypeUnsigned32:
            PutStation32(data, valueDataOffset + 4 * k, Load32(host, 4 * k), swap);
            break;
        case memtypeFloat: {
            uint32_t pattern = Load32(host, 4 * k);
            PutStation32(data, valueDataOffset + 4 * k, siemens ? IeeeToSiemens(pattern) : pattern, swap);
            break;
        }
        default:
            break;
        }
    }
    return resultDone;
}

// Host bits packed 8 to a byte (from the low byte of each 16-bit host slot) or 16 to a
// word. Every value byte the request carries is cleared first, so that none of an
// earlier request goes out with this one.
int32_t PlaceBitBlock(const GateRecord::ExchangeView* gate, InstanceArea* area, bool swap) {
    uint8_t* data = area->request.data;
    int32_t memtype = gate->memtype;
    int32_t count = gate->count;
    const uint8_t* host = static_cast<const uint8_t*>(gate->value);
    bool wordBits = memtype == memtypeSigned16 || memtype == memtypeUnsigned16;
    if (wordBits && count % 16 != 0) {
        err(logLevelError, "RARUR> Bit BW wrong Block size = %d", static_cast<int>(count));
        return resultRefused;
    }
    if (!wordBits && count % 8 != 0) return resultRefused;

    uint32_t valueBytes = static_cast<uint32_t>(BytesPerType(memtype)) * static_cast<uint32_t>(count);
    std::memset(data + valueDataOffset, 0, valueBytes);
    uint32_t groups = static_cast<uint32_t>(count) / (wordBits ? 16 : 8);
    for (uint32_t g = 0; g < groups; ++g) {
        uint16_t slot = Load16(host, 2 * g);
        if (wordBits)
            PutStation16(data, valueDataOffset + 2 * g, slot, swap);
        else
            data[valueDataOffset + g] = static_cast<uint8_t>(slot);
    }
    return resultDone;
}
}
