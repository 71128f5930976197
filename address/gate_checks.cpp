// Functions 3 and 4: whether a gate is accepted as a single value or as a block.
#include "address/gate_checks.h"
#include <cstdio>
#include "address/parse.h"
#include "card/request.h"
#include "codes.h"
#include "codec/type_sizes.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
// These helpers have internal linkage and take the view that the two entry points cast from the
// call record.
ResultCode ParseControlGate(InstanceArea* area, GateRecord::ParseView* gate);
ResultCode CheckHostType(const GateRecord::ParseView* gate);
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

// Compares the type the host declared with the one the address implies. The verdict and the
// message are chosen together, so a new memtype needs both set in its case.
ResultCode CheckHostType(const GateRecord::ParseView* gate) {
    const int32_t hostType = gate->hostType;
    const bool int16 = hostType == hostTypeInt16a || hostType == hostTypeInt16b || hostType == hostTypeInt16c;
    const bool int32 = hostType == hostTypeInt32a || hostType == hostTypeInt32b;
    const char* refusal = "RARUR> SingleParse() gt type should be DIGITAL";
    bool accepted = false;
    // A bit number overrides the memtype: a 16-bit word addressed with bit 3 yields one bit, so
    // the host must declare it digital.
    if (gate->bit != -1) {
        accepted = hostType == hostTypeDigital;
    } else {
        // The 8-bit memtypes are accepted with the same host types as the 16-bit ones. Signed and
        // unsigned differ in the message alone, not in what is accepted.
        switch (gate->memtype) {
        case memtypeBoolean:
            accepted = hostType == hostTypeDigital;
            break;
        case memtypeSigned8:
        case memtypeSigned16:
            accepted = int16;
            refusal = "RARUR> SingleParse() gt type should be SIGNED 16-BIT";
            break;
        case memtypeSigned32:
            accepted = int32;
            refusal = "RARUR> SingleParse() gt type should be SIGNED 32-BIT";
            break;
        case memtypeUnsigned8:
        case memtypeUnsigned16:
            accepted = int16;
            refusal = "RARUR> SingleParse() gt type should be UNSIGNED 16-BIT";
            break;
        case memtypeUnsigned32:
            accepted = int32;
            refusal = "RARUR> SingleParse() gt type should be UNSIGNED 32-BIT";
            break;
        case memtypeFloat:
            accepted = hostType == hostTypeFloat;
            refusal = "RARUR> SingleParse() gt type should be FLOAT";
            break;
        case memtypeString:
            accepted = hostType == hostTypeString;
            refusal = "RARUR> SingleParse() gt type should be STRING";
            break;
        // A memtype without a case leaves accepted false, so it is refused whatever the host type
        // is.
        default:
            refusal = "RARUR> SingleParse() ILLEGAL GATE TYPE";
            break;
        }
    }
    if (accepted) return resultDone;
    err(logLevelError, "%s", refusal);
    return resultRefused;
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

// Ties the number of bits in the block to the width of the word they come from: 8 for the 8-bit
// types and 16 for the 16-bit types. Other memtypes meet no rule here and pass.
ResultCode CheckPhilipsDigitalBlock(const GateRecord::ParseView* gate) {
    const int32_t memtype = gate->memtype;
    ResultCode result = resultDone;
    if ((memtype == memtypeSigned8 || memtype == memtypeUnsigned8) && gate->blockSize != 8) {
        err(logLevelError, "RARUR> BlockParse() blocksize must be 8 for 8 bit Philips dig gt");
        result = resultRefused;
    }
    if ((memtype == memtypeSigned16 || memtype == memtypeUnsigned16) && gate->blockSize != 16) {
        err(logLevelError, "RARUR> BlockParse() blocksize must be 16 for 16 bit Philips dig gt");
        result = resultRefused;
    }
    return result;
}

// Every failed rule is logged and the address is rewritten all the same: a Philips word block
// always lives in the object whose index ends in 7, at subindex 1 or 64.
ResultCode CheckPhilipsWordBlock(GateRecord::ParseView* gate, int64_t bytes) {
    const int32_t memtype = gate->memtype;
    const int32_t size = gate->blockSize;
    // This subindex is already one higher than in the host's text, so a text with 00 arrives here
    // as 1 and one with 3F as 64.
    const uint32_t s = ObjSubindex(gate->objAddr);
    // Stays false for a memtype without a case below, such as float or boolean, which is then
    // refused with error 4. The accepted sizes of 128, 64 and 32 elements all amount to 128 bytes
    // of values.
    bool valid = false;
    const char* refusal = "RARUR> BlockParse() Philips error 4";
    switch (memtype) {
    case memtypeSigned8:
    case memtypeUnsigned8:
        valid = size == 128 && (s == 2 || s == 128);
        refusal = "RARUR> BlockParse() Philips error 1";
        break;
    case memtypeSigned16:
    case memtypeUnsigned16:
        valid = size == 64 && (s == 1 || s == 64);
        refusal = "RARUR> BlockParse() Philips error 2";
        break;
    case memtypeSigned32:
    case memtypeUnsigned32:
        valid = size == 32 && (s == 1 || s == 64);
        refusal = "RARUR> BlockParse() Philips error 3";
        break;
    default:
        break;
    }
    ResultCode result = resultDone;
    if (!valid) {
        err(logLevelError, "%s", refusal);
        result = resultRefused;
    }
    if (bytes > requestValueLimit) {
        err(logLevelError, "RARUR> BlockParse() fail, total size exceeds %d", static_cast<int>(requestValueLimit));
        result = resultRefused;
    }
    // Integer division drops the last decimal digit before 7 is added: index 234 becomes 230 and
    // then 237. The mask keeps the result within the 16 bits the packed address has for it.
    const uint32_t index = (ObjIndex(gate->objAddr) / 10 * 10 + 7) & 0xFFFF;
    // Subindexes below 64 become 1 and the rest 64, so for 8-bit types an accepted 2 turns into 1
    // and an accepted 128 into 64.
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
