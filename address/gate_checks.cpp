// Functions 3 and 4: whether a gate is accepted as a single value or as a block.
#include "address/gate_checks.h"
#include <cstdio>
#include "address/parse.h"
#include "card/request.h"
#include "codes.h"
#include "codec/type_sizes.h"
#include "gate_types.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
ResultCode ParseControlGate(InstanceArea* area, GateRecord::ParseView* gate);
ResultCode CheckHostType(const GateRecord::ParseView* gate);
bool HostTypeIsOfKind(int32_t hostType, HostKind kind);
ResultCode CheckFmsBlock(const InstanceArea* area, GateRecord::ParseView* gate, int64_t bytes);
ResultCode CheckPhilipsDigitalBlock(const GateRecord::ParseView* gate);
ResultCode CheckPhilipsWordBlock(GateRecord::ParseView* gate, int64_t bytes);
bool EqualsIgnoringCase(const char* text, const char* lowerWord);
}

// Takes the area and the gate from the untyped pointers of the call record, so both must point to
// those types; the casts check nothing. A text starting with '$' never reaches Parse, and its host
// type is not compared either. For the other gates CheckHostType has to follow Parse, because it
// reads the memtype and bit that Parse stores.
ResultCode SingleParse(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    auto* gate = static_cast<GateRecord::ParseView*>(call->params);
    if (gate->addressText[0] == '$') return ParseControlGate(area, gate);
    if (Parse(area, gate) != resultDone) return resultRefused;
    return CheckHostType(gate);
}

// Refuses the two families that cannot be blocks by looking at the text alone, before Parse writes
// anything to the gate. After that the size is computed from the parsed memtype, and the protocol
// of the gate's CR decides which rules apply.
ResultCode BlockParse(CallRecord* call) {
    auto* area = static_cast<InstanceArea*>(call->area);
    auto* gate = static_cast<GateRecord::ParseView*>(call->params);
    const char* text = gate->addressText;

    // An empty text has no position 1: looking there would read past the host's text.
    if (text[0] != '\0' && text[1] == 'S') {
        err(logLevelError, "RARUR> BlockParse() STR gt not allowed as block");
        return resultRefused;
    }
    if (text[0] == '$') {
        err(logLevelError, "RARUR> BlockParse() control gt not allowed as block");
        return resultRefused;
    }
    const ResultCode parsed = Parse(area, gate);
    if (parsed != resultDone) return parsed;

    // In 64 bits: a 32-bit product of a huge block size wraps to a small or negative size
    // and would pass the limit, letting the exchange run far past the host's buffer.
    const int64_t bytes = static_cast<int64_t>(BytesPerType(gate->memtype)) * gate->blockSize;
    // An FDL block has just the size limit to meet, and its packed address stays as Parse stored
    // it. The other protocols go through CheckFmsBlock, which also changes the address.
    if (area->protocolByCr[gate->cr] == protocolFdl) {
        if (bytes > requestValueLimit) {
            // The message prints an int, so a larger 64-bit size is capped for display; the
            // comparison above has already used the full value.
            const int shown = bytes > INT32_MAX ? INT32_MAX : static_cast<int>(bytes);
            err(logLevelError, "RARUR> BlockParse() FDL blocksize overflow (%d)", shown);
            return resultRefused;
        }
        return resultDone;
    }
    return CheckFmsBlock(area, gate, bytes);
}

namespace {
// Fills in the fixed fields first and then recognises the text, so a refused control gate has been
// partly written too. The object address of 1 stays for the auto-check gate and is replaced by the
// table number for a comm-state gate.
ResultCode ParseControlGate(InstanceArea* area, GateRecord::ParseView* gate) {
    gate->cr = controlGateCr;
    gate->bit = -1;
    gate->valueBits = 16;
    gate->objAddr = 1;
    const char* text = gate->addressText;

    // Positions 1 and 2 are tested first so that text + 3 still lies within the text or on its
    // terminating zero. In "$05CommState" the digits "05" give number 5, and the word is compared
    // from position 3 in any letter case.
    if (text[1] != '\0' && text[2] != '\0' && EqualsIgnoringCase(text + 3, "commstate")) {
        // The scan takes a sign, and a negative number would select no entry of the comm-state
        // table: reading or writing the gate would then reach outside it.
        unsigned scanned = 0;
        const bool read = std::sscanf(text + 1, "%02u", &scanned) == 1;
        const int32_t number = static_cast<int32_t>(scanned);
        if (!read || number < 0 || number >= tableSize) {
            err(logLevelError, "RARUR> SingleParse() illegal CommState address");
            return resultRefused;
        }
        gate->objAddr = number;
        gate->memtype = memtypeCommState;
        return resultDone;
    }
    // Parsing this gate has an effect beyond the gate itself: it sets the auto-check flag in the
    // shared area, and nothing here resets it.
    if (EqualsIgnoringCase(text + 1, "autocheckcommstate")) {
        gate->memtype = memtypeAutoCheck;
        area->autoCheck = 1;
        return resultDone;
    }
    err(logLevelError, "RARUR> SingleParse() Control gate '%s' uknown", text);
    return resultRefused;
}

ResultCode CheckHostType(const GateRecord::ParseView* gate) {
    const int32_t hostType = gate->hostType;
    const GateType& type = GateTypeOf(gate->memtype);
    const char* refusal = "RARUR> SingleParse() gt type should be DIGITAL";
    bool accepted = false;
    if (gate->bit != -1) {
        accepted = hostType == hostTypeDigital;
    } else {
        accepted = HostTypeIsOfKind(hostType, type.hostKind);
        refusal = type.hostTypeRefusal;
    }
    if (accepted) return resultDone;
    err(logLevelError, "%s", refusal);
    return resultRefused;
}

bool HostTypeIsOfKind(int32_t hostType, HostKind kind) {
    switch (kind) {
    case HostKind::Digital:
        return hostType == hostTypeDigital;
    case HostKind::Int16:
        return hostType == hostTypeInt16a || hostType == hostTypeInt16b || hostType == hostTypeInt16c;
    case HostKind::Int32:
        return hostType == hostTypeInt32a || hostType == hostTypeInt32b;
    case HostKind::Float:
        return hostType == hostTypeFloat;
    case HostKind::String:
        return hostType == hostTypeString;
    case HostKind::None:
        break;
    }
    return false;
}

// Splits the rules by format. Philips word blocks skip the first group because
// CheckPhilipsWordBlock has its own subindex rule and repeats the size limit; every other block
// must start at subindex 0 and fit the limit here.
ResultCode CheckFmsBlock(const InstanceArea* area, GateRecord::ParseView* gate, int64_t bytes) {
    const char format = area->formatByCr[gate->cr];
    const bool bitGate = gate->bit != -1;
    if (format != formatPhilips || bitGate) {
        if (ObjSubindex(gate->objAddr) != 0) {
            err(logLevelError, "RARUR> BlockParse() fail sub index must be 00");
            return resultRefused;
        }
        if (bytes > requestValueLimit) {
            err(logLevelError, "RARUR> BlockParse() fail, total size exceeds %d", static_cast<int>(requestValueLimit));
            return resultRefused;
        }
    }
    // Moves the subindex, held in the low bits, from 0 to the first element: 0x00640000 becomes
    // 0x00640001. An FMS subindex is at most 241, so the addition does not carry into the bits
    // above. It must come before the Philips word check, whose subindex rules count from the
    // raised value.
    gate->objAddr = static_cast<int32_t>(static_cast<uint32_t>(gate->objAddr) + 1);
    if (format != formatPhilips) return resultDone;
    return bitGate ? CheckPhilipsDigitalBlock(gate) : CheckPhilipsWordBlock(gate, bytes);
}

ResultCode CheckPhilipsDigitalBlock(const GateRecord::ParseView* gate) {
    const PhilipsRules& rules = GateTypeOf(gate->memtype).philips;
    if (rules.bitBlockSize == 0 || gate->blockSize == rules.bitBlockSize) return resultDone;
    err(logLevelError, "%s", rules.bitBlockRefusal);
    return resultRefused;
}

// Every failed rule is logged and the address is rewritten all the same: a Philips word block
// always lives in the object whose index ends in 7, at subindex 1 or 64.
ResultCode CheckPhilipsWordBlock(GateRecord::ParseView* gate, int64_t bytes) {
    const PhilipsRules& rules = GateTypeOf(gate->memtype).philips;
    const uint32_t s = ObjSubindex(gate->objAddr);
    const bool valid = rules.wordBlockSize != 0 && gate->blockSize == rules.wordBlockSize &&
                       (s == rules.wordBlockSubindex[0] || s == rules.wordBlockSubindex[1]);
    ResultCode result = resultDone;
    if (!valid) {
        err(logLevelError, "%s", rules.wordBlockRefusal);
        result = resultRefused;
    }
    if (bytes > requestValueLimit) {
        err(logLevelError, "RARUR> BlockParse() fail, total size exceeds %d", static_cast<int>(requestValueLimit));
        result = resultRefused;
    }
    const uint32_t index = (ObjIndex(gate->objAddr) / 10 * 10 + 7) & 0xFFFF;
    gate->objAddr = static_cast<int32_t>(index << 16 | (s < 64 ? 1u : 64u));
    return result;
}

// Compares up to the end of either text, so a short host text is never read past its zero.
bool EqualsIgnoringCase(const char* text, const char* lowerWord) {
    for (;; ++text, ++lowerWord) {
        char c = *text;
        // Folds the host's letters alone, so lowerWord must be written in lower case; a capital in
        // it could never match.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != *lowerWord) return false;
        if (c == '\0') return true;
    }
}
}
