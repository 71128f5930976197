#include "exchange/single.h"
#include "card/comm_state.h"
#include "card/message_values.h"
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
#include "gate_types.h"
#include "instance_area.h"

namespace {
ResultCode ReadGate(InstanceArea* area, GateRecord::ExchangeView* gate);
// The host's most frequent call past the comm-state answer: its checks and its exchange taken
// into it whole (see the request's exchange), the failures' paths out of line. Kept out of
// ReadGate, so that a comm-state answer does not pay for the larger frame.
[[gnu::flatten, gnu::noinline]] ResultCode ReadThroughCard(InstanceArea* area, GateRecord::ExchangeView* gate);
void StoreControlWord(void* value, uint16_t word1);
void StoreReadValue(const GateRecord::ExchangeView* gate, const InstanceArea* area);
uint32_t ValueBytesTaken(const GateRecord::ExchangeView* gate);
uint16_t BitState(uint16_t value, int32_t bit);
uint16_t WithBit(uint16_t value, int32_t bit, bool set);
uint32_t PlaceWriteValue(const GateRecord::ExchangeView* gate, InstanceArea* area, bool bitGate,
                         uint16_t hostWord1);
}

ResultCode SingleRead(CallRecord* call) {
    return ReadGate(static_cast<InstanceArea*>(call->area), static_cast<GateRecord::ExchangeView*>(call->params));
}

ResultCode SingleWrite(CallRecord* call) {
    InstanceArea* area = static_cast<InstanceArea*>(call->area);
    GateRecord::ExchangeView* gate = static_cast<GateRecord::ExchangeView*>(call->params);
    int32_t memtype = gate->memtype;
    if (memtype == memtypeAutoCheck) return resultDone;
    if (!SingleGateIsSound("SingleWrite", gate)) return resultRefused;

    if (memtype == memtypeCommState) {
        uint16_t state = Load16(gate->value, word1Offset);
        if (state > 1) return resultRefused;
        area->commState[gate->objAddr] = static_cast<uint8_t>(state);
        return resultDone;
    }

    ResultCode ready = ReadyForRequest(area, gate->cr);
    if (ready != resultDone) return ready;

    // A bit gate is read-modify-write: the whole byte or word is read first, into the
    // host's buffer, and the host's own value is put back there at the end.
    // Only a bit gate's word 1 is taken here: a short string's buffer ends before it.
    int32_t bit = gate->bit;
    bool bitGate = bit != -1;
    uint16_t hostWord1 = 0;
    if (bitGate) {
        hostWord1 = Load16(gate->value, word1Offset);
        gate->bit = -1;
        ResultCode read = ReadGate(area, gate);
        gate->bit = bit;
        if (read != resultDone) return read;
    }

    uint32_t valueBytes = PlaceWriteValue(gate, area, bitGate, hostWord1);
    ResultCode result = SendRequest(valueBytes, gate, area);
    gate->count = 1;
    if (bitGate) Store16(gate->value, word1Offset, hostWord1);
    return result;
}

namespace {
ResultCode ReadGate(InstanceArea* area, GateRecord::ExchangeView* gate) {
    int32_t memtype = gate->memtype;
    // The host polls its comm-state gates on every scan: answered before the full check,
    // with the two conditions of that check that concern such a gate.
    if (memtype == memtypeCommState && gate->value != nullptr && static_cast<uint32_t>(gate->objAddr) < tableSize) {
        StoreControlWord(gate->value, area->commState[gate->objAddr]);
        return resultDone;
    }
    return ReadThroughCard(area, gate);
}

ResultCode ReadThroughCard(InstanceArea* area, GateRecord::ExchangeView* gate) {
    int32_t memtype = gate->memtype;
    if (!SingleGateIsSound("SingleRead", gate)) return resultRefused;
    if (memtype == memtypeAutoCheck) {
        ResultCode result = AutoCheckCommState(area);
        StoreControlWord(gate->value, static_cast<uint16_t>(result));
        return result;
    }

    ResultCode ready = ReadyForRequest(area, gate->cr);
    if (ready != resultDone) return ready;
    ResultCode result = ReadWithRetries(gate, area, ValueBytesTaken(gate));
    if (result != resultDone) return result;
    StoreReadValue(gate, area);
    return resultDone;
}

void StoreControlWord(void* value, uint16_t word1) {
    Store16(value, word0Offset, 0);
    Store16(value, word1Offset, word1);
}

void StoreReadValue(const GateRecord::ExchangeView* gate, const InstanceArea* area) {
    const uint8_t* data = ReplyValues(area);
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    const GateType& type = GateTypeOf(gate->memtype);
    int32_t bit = gate->bit;
    void* value = gate->value;
    bool swap = SwapApplies(area, cr);
    uint8_t first = data[0];
    switch (type.coding) {
    case ValueCoding::Truth:
        StoreControlWord(value, first != 0);
        break;
    case ValueCoding::Byte: {
        uint16_t word = type.isSigned ? static_cast<uint16_t>(static_cast<int8_t>(first)) : first;
        StoreControlWord(value, BitState(word, bit));
        break;
    }
    case ValueCoding::Word:
        StoreControlWord(value, BitState(TakeStation16(data, 0, swap), bit));
        break;
    case ValueCoding::Long:
        Store32(value, 0, TakeStation32(data, 0, swap));
        break;
    case ValueCoding::Real: {
        uint32_t pattern = TakeStation32(data, 0, swap);
        Store32(value, 0, SiemensApplies(area, cr, type.memtype) ? SiemensToIeee(pattern) : pattern);
        break;
    }
    case ValueCoding::Text: {
        // Characters up to and including the first zero, then zeros up to the length.
        uint32_t length = ObjLength(gate->objAddr);
        uint8_t* text = static_cast<uint8_t*>(value);
        bool ended = false;
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t c = ended ? 0 : data[i];
            text[i] = c;
            ended = ended || c == 0;
        }
        text[length] = 0;
        break;
    }
    case ValueCoding::None:
        break;
    }
}

// What StoreReadValue reads from the reply: a string's whole length, though its copy stops at
// a zero, since the request asks for all of it.
uint32_t ValueBytesTaken(const GateRecord::ExchangeView* gate) {
    if (GateTypeOf(gate->memtype).coding == ValueCoding::Text) return ObjLength(gate->objAddr);
    return static_cast<uint32_t>(BytesPerType(gate->memtype));
}

// The whole value without a bit number, else the one bit as 0 or 1.
uint16_t BitState(uint16_t value, int32_t bit) {
    if (bit == -1) return value;
    return static_cast<uint16_t>((value >> bit) & 1);
}

uint16_t WithBit(uint16_t value, int32_t bit, bool set) {
    uint16_t mask = static_cast<uint16_t>(1u << bit);
    return set ? static_cast<uint16_t>(value | mask) : static_cast<uint16_t>(value & ~mask);
}

// Places the value bytes into the request; returns how many there are.
// For a bit gate the host's buffer holds the station's current value, and hostWord1 the
// host's own; for other gates hostWord1 is not used.
uint32_t PlaceWriteValue(const GateRecord::ExchangeView* gate, InstanceArea* area, bool bitGate,
                         uint16_t hostWord1) {
    uint8_t* data = RequestValues(area);
    uint8_t cr = static_cast<uint8_t>(gate->cr);
    const GateType& type = GateTypeOf(gate->memtype);
    int32_t bit = gate->bit;
    void* value = gate->value;
    bool swap = SwapApplies(area, cr);
    bool setBit = hostWord1 != 0;
    switch (type.coding) {
    case ValueCoding::Truth: {
        // The host's value, also for a boolean with a bit number: the buffer holds the
        // station's state after the read, and sending that would write the old value back.
        uint16_t word = bitGate ? hostWord1 : Load16(value, word1Offset);
        data[0] = word != 0 ? 0xFF : 0x00;
        return type.elementBytes;
    }
    case ValueCoding::Byte: {
        uint16_t word = Load16(value, word1Offset);
        if (bitGate) word = WithBit(word, bit, setBit);
        data[0] = static_cast<uint8_t>(word);
        return type.elementBytes;
    }
    case ValueCoding::Word: {
        uint16_t word = Load16(value, word1Offset);
        if (bitGate) {
            word = WithBit(word, bit, setBit);
            Store16(value, word1Offset, word);
        }
        PutStation16(data, 0, word, swap);
        return type.elementBytes;
    }
    case ValueCoding::Long:
        PutStation32(data, 0, Load32(value, 0), swap);
        return type.elementBytes;
    case ValueCoding::Real: {
        uint32_t pattern = Load32(value, 0);
        if (SiemensApplies(area, cr, type.memtype)) pattern = IeeeToSiemens(pattern);
        PutStation32(data, 0, pattern, swap);
        return type.elementBytes;
    }
    case ValueCoding::Text: {
        uint32_t length = ObjLength(gate->objAddr);
        const uint8_t* text = static_cast<const uint8_t*>(value);
        bool ended = false;
        for (uint32_t i = 0; i < length; ++i) {
            uint8_t c = ended ? 0 : text[i];
            data[i] = c;
            ended = ended || c == 0;
        }
        return length;
    }
    case ValueCoding::None:
        return 0;
    }
    return 0;
}
}
