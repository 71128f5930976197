#include "exchange/block.h"
#include <cstring>
#include "card/message_values.h"
#include "card/request.h"
#include "codec/block_codec.h"
#include "codec/siemens_float.h"
#include "codec/type_sizes.h"
#include "codes.h"
#include "exchange/card_ready.h"
#include "exchange/encodings.h"
#include "exchange/exchange_guard.h"
#include "exchange/host_buffer.h"
#include "exchange/read_retry.h"
#include "exchange/station_order.h"
#include "gate_types.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
void StoreBlock(const GateRecord::ExchangeView* gate, const InstanceArea* area);
uint32_t BlockBytesTaken(const GateRecord::ExchangeView* gate, const InstanceArea* area);
ResultCode PlaceBlock(const GateRecord::ExchangeView* gate, InstanceArea* area);
ResultCode PlaceBitBlock(const GateRecord::ExchangeView* gate, InstanceArea* area, bool swap);
}

// Taken into it whole as the single read (see there).
[[gnu::flatten]] ResultCode BlockRead(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    GateRecord::ExchangeView* gate = static_cast<GateRecord::ExchangeView*>(call->params);
    if (!BlockGateIsSound("BlockRead", gate)) return resultRefused;
    ResultCode ready = ReadyForRequest(area, gate->cr);
    if (ready != resultDone) return ready;
    ResultCode result = ReadWithRetries(gate, area, BlockBytesTaken(gate, area));
    if (result != resultDone) return result;
    StoreBlock(gate, area);
    return resultDone;
}

ResultCode BlockWrite(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    GateRecord::ExchangeView* gate = static_cast<GateRecord::ExchangeView*>(call->params);
    if (GateTypeOf(gate->memtype).coding == ValueCoding::Text) {
        err(logLevelError, "RARUR> BlockWrite() not allowed for string gates");
        return resultRefused;
    }
    if (!BlockGateIsSound("BlockWrite", gate)) return resultRefused;
    ResultCode ready = ReadyForRequest(area, gate->cr);
    if (ready != resultDone) return ready;
    ResultCode placed = PlaceBlock(gate, area);
    if (placed != resultDone) return placed;
    uint32_t valueBytes = static_cast<uint32_t>(BytesPerType(gate->memtype)) * static_cast<uint32_t>(gate->count);
    return SendRequest(valueBytes, gate, area);
}

namespace {
// Element k of the reply into slot k of the host's buffer, the memtype decided once for the
// whole block. The guard has kept the block's bytes inside the reply data.
void StoreBlock(const GateRecord::ExchangeView* gate, const InstanceArea* area) {
    const uint8_t* in = ReplyValues(area);
    uint8_t* out = static_cast<uint8_t*>(gate->value);
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    const GateType& type = GateTypeOf(gate->memtype);
    uint32_t count = static_cast<uint32_t>(gate->count);
    bool swap = SwapApplies(area, cr);
    switch (type.coding) {
    case ValueCoding::Truth:
        for (uint32_t k = 0; k < count; ++k) Store16(out, 2 * k, in[k] != 0);
        break;
    case ValueCoding::Byte:
        if (type.isSigned)
            for (uint32_t k = 0; k < count; ++k) Store16(out, 2 * k, static_cast<uint16_t>(static_cast<int8_t>(in[k])));
        else
            for (uint32_t k = 0; k < count; ++k) Store16(out, 2 * k, in[k]);
        break;
    case ValueCoding::Word:
        if (swap)
            ActiveBlockCodec().swap16(out, in, count);
        else
            std::memcpy(out, in, 2 * count);
        break;
    case ValueCoding::Long:
        // On a Philips station consecutive 32-bit elements overlap by two bytes.
        if (area->formatByCr[cr] == formatPhilips)
            for (uint32_t k = 0; k < count; ++k) Store32(out, 4 * k, TakeStation32(in, 2 * k, swap));
        else if (swap)
            ActiveBlockCodec().swap32(out, in, count);
        else
            std::memcpy(out, in, 4 * count);
        break;
    case ValueCoding::Real:
        if (SiemensApplies(area, cr, type.memtype))
            ActiveBlockCodec().siemensToIeee(out, in, count, swap);
        else if (swap)
            ActiveBlockCodec().swap32(out, in, count);
        else
            std::memcpy(out, in, 4 * count);
        break;
    case ValueCoding::Text:
    case ValueCoding::None:
        break;
    }
}

// What StoreBlock reads from the reply: on a Philips station the 32-bit elements overlap, so
// the last one ends two bytes past twice the count.
uint32_t BlockBytesTaken(const GateRecord::ExchangeView* gate, const InstanceArea* area) {
    const GateType& type = GateTypeOf(gate->memtype);
    uint32_t count = static_cast<uint32_t>(gate->count);
    bool overlapping = type.coding == ValueCoding::Long &&
                       area->formatByCr[static_cast<uint8_t>(gate->cr)] == formatPhilips;
    if (overlapping) return count == 0 ? 0 : 2 * count + 2;
    return static_cast<uint32_t>(BytesPerType(gate->memtype)) * count;
}

// Fills the request's values, the memtype decided once; resultDone, or the refusal of a bit
// block.
ResultCode PlaceBlock(const GateRecord::ExchangeView* gate, InstanceArea* area) {
    uint8_t* out = RequestValues(area);
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    const GateType& type = GateTypeOf(gate->memtype);
    uint32_t count = static_cast<uint32_t>(gate->count);
    const uint8_t* host = static_cast<const uint8_t*>(gate->value);
    bool swap = SwapApplies(area, cr);
    bool bitBlock = gate->bit != -1;
    bool packs = type.coding == ValueCoding::Byte || type.coding == ValueCoding::Word;
    if (bitBlock && packs) return PlaceBitBlock(gate, area, swap);
    switch (type.coding) {
    // Meant, though unlike the block read: booleans and 8-bit values take one host byte per
    // element, not a 16-bit slot, as the hosts that write such blocks fill their buffers.
    case ValueCoding::Truth:
        for (uint32_t k = 0; k < count; ++k) out[k] = host[k] != 0;
        break;
    case ValueCoding::Byte:
        std::memcpy(out, host, count);
        break;
    case ValueCoding::Word:
        if (swap)
            ActiveBlockCodec().swap16(out, host, count);
        else
            std::memcpy(out, host, 2 * count);
        break;
    case ValueCoding::Long:
        if (swap)
            ActiveBlockCodec().swap32(out, host, count);
        else
            std::memcpy(out, host, 4 * count);
        break;
    case ValueCoding::Real:
        if (SiemensApplies(area, cr, type.memtype))
            for (uint32_t k = 0; k < count; ++k) PutStation32(out, 4 * k, IeeeToSiemens(Load32(host, 4 * k)), swap);
        else if (swap)
            ActiveBlockCodec().swap32(out, host, count);
        else
            std::memcpy(out, host, 4 * count);
        break;
    case ValueCoding::Text:
    case ValueCoding::None:
        break;
    }
    return resultDone;
}

// Host bits packed 8 to a byte (from the low byte of each 16-bit host slot) or 16 to a
// word. Every value byte the request carries is cleared first, so that none of an
// earlier request goes out with this one.
ResultCode PlaceBitBlock(const GateRecord::ExchangeView* gate, InstanceArea* area, bool swap) {
    uint8_t* data = RequestValues(area);
    const GateType& type = GateTypeOf(gate->memtype);
    int32_t count = gate->count;
    const uint8_t* host = static_cast<const uint8_t*>(gate->value);
    bool wordBits = type.coding == ValueCoding::Word;
    if (wordBits && count % 16 != 0) {
        err(logLevelError, "RARUR> Bit BW wrong Block size = %d", static_cast<int>(count));
        return resultRefused;
    }
    // Meant: the 8-bit case is refused without a message, unlike the 16-bit one above, as the
    // driver always has answered it; the result still tells the host.
    if (!wordBits && count % 8 != 0) return resultRefused;

    uint32_t valueBytes = uint32_t{type.elementBytes} * static_cast<uint32_t>(count);
    std::memset(data, 0, valueBytes);
    uint32_t groups = static_cast<uint32_t>(count) / (wordBits ? 16 : 8);
    for (uint32_t g = 0; g < groups; ++g) {
        uint16_t slot = Load16(host, 2 * g);
        if (wordBits)
            PutStation16(data, 2 * g, slot, swap);
        else
            data[g] = static_cast<uint8_t>(slot);
    }
    return resultDone;
}
}
