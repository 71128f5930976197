// The gate address parser: from the host's address text to the gate's CR, data type,
// packed object address, bit number and value width.
#include "address/parse.h"
#include <cstring>
#include "address/field_scan.h"
#include "card/bring_up.h"
#include "card/lookup.h"
#include "codes.h"
#include "gate_types.h"
#include "host_log.h"
#include "instance_area.h"

namespace {
constexpr int workingCopySize = 32;   // 31 characters and the terminating zero
// An object name gate has its letter at 0, 'O' at 1, the subindex at 2 and 3, and a bit digit or a
// filler at 4, so the name starts at 5.
constexpr int namePosition = 5;
// The lookup request's one-byte length counts the name plus six bytes.
constexpr size_t lookupNameLimit = 249;
// The longest name a working copy can hold is 31 - 5 = 26 characters. Raising workingCopySize
// above 255 breaks this build check before a name can outgrow the request's length byte.
static_assert(workingCopySize - 1 - namePosition <= static_cast<int>(lookupNameLimit));
// The highest subindex of an FMS object and the longest string gate, in either kind of gate.
constexpr int32_t highestFmsSubindex = 241;
// 80 is 50h, so a string length fits the one byte it gets in the packed address, bits 8 to 15,
// just above the subindex.
constexpr uint32_t longestString = 80;

int CopyAddress(const char* from, char (&to)[workingCopySize]);
ResultCode RefuseOverlong(const char* text);
ResultCode ParseObjectNameGate(InstanceArea* area, GateRecord::ParseView* gate, const char* text,
                               unsigned letter);
ResultCode ParseNumericOrStringGate(const InstanceArea* area, GateRecord::ParseView* gate, const GateType& type,
                                    const char* text, int length, unsigned letter);
ResultCode StoreWidthAndCheckBit(GateRecord::ParseView* gate, const char* text);
bool ScanSubindex(const char* text, int position, int32_t& subindex);
bool ScanBitNumber(const char* text, int position, int32_t& bit);
}

// The gate is filled in while the checks run, so a refusal can leave some fields already
// rewritten. Callers must go by the result and not by the fields.
ResultCode Parse(InstanceArea* area, GateRecord::ParseView* gate) {
    // The zero fill is needed twice: CopyAddress copies no terminating zero, and the fixed
    // positions read below may lie past the end of a short text, where they must find a zero and
    // fail their scan.
    char text[workingCopySize] = {};
    const int length = CopyAddress(gate->addressText, text);
    if (length < 0) return RefuseOverlong(gate->addressText);

    const char kind = text[1];
    // A string gate is exactly letter, 'S', three index digits, two subindex digits and two length
    // digits: "AS0100020" is index 10, subindex 0, 20 characters.
    if (kind == 'S' && length != 9) {
        err(logLevelError, "RARUR> Parse() wrong len gt addr str for str gates");
        return resultRefused;
    }
    // Numeric gates have seven characters, or eight with a bit digit. Only the upper limit is
    // tested here; a text that ends before its subindex is refused later by ScanSubindex.
    if (kind != 'S' && kind != 'O' && length > 8) {
        err(logLevelError, "RARUR> Parse() illegal length gt addr str");
        return resultRefused;
    }

    // Letters are unsigned codes; 255 lies outside the letter tables and is never defined.
    const unsigned letter = static_cast<unsigned char>(text[0]);
    if (letter >= static_cast<unsigned>(tableSize) || area->crByLetter[letter] == undefinedEntry) {
        err(logLevelError, "RARUR> Parse() COMM REF '%c' not defined in .int file", static_cast<int>(letter));
        return resultRefused;
    }
    // Set before either family is parsed: the name lookup and the choice of the subindex limits
    // both depend on it.
    gate->cr = area->crByLetter[letter];

    const GateType* type = GateTypeOfLetter(kind);
    if (type == nullptr && kind != 'O') {
        err(logLevelError, "RARUR> Parse() illegal memory type %c (1..8,S,O), '%s'", static_cast<int>(kind), text);
        return resultRefused;
    }

    // The type is null only for 'O', whose data type comes from the lookup instead, so it is
    // dereferenced in the other arm alone.
    const ResultCode result = kind == 'O' ? ParseObjectNameGate(area, gate, text, letter)
                                          : ParseNumericOrStringGate(area, gate, *type, text, length, letter);
    // The last step reads memtype and bit, which are complete only after a family parser has
    // succeeded.
    if (result != resultDone) return result;
    return StoreWidthAndCheckBit(gate, text);
}

namespace {
// Returns the length, or -1 when the text does not fit the working copy. The host's text is
// zero-terminated, so looking at 32 characters at most is enough to learn that it is too long.
int CopyAddress(const char* from, char (&to)[workingCopySize]) {
    int length = 0;
    while (length < workingCopySize && from[length] != '\0') ++length;
    // 32 characters without a zero leave no room for the terminator; 31 still fit.
    if (length == workingCopySize) return -1;
    std::memcpy(to, from, static_cast<size_t>(length));
    return length;
}

// A text that does not fit the working copy would be cut short or overrun it; it is refused
// with its family's length message. Position 1 exists, since the text has 32 characters or more.
ResultCode RefuseOverlong(const char* text) {
    if (text[1] == 'S')
        err(logLevelError, "RARUR> Parse() wrong len gt addr str for str gates");
    else if (text[1] == 'O')
        err(logLevelError, "RARUR> Parse() object name gate longer than 31 chars, '%.31s...'", text);
    else
        err(logLevelError, "RARUR> Parse() illegal length gt addr str");
    return resultRefused;
}

// Takes the index and data type from the object's description, which the lookup by name fills in,
// and only the subindex and bit from the text. The text is checked first, so a malformed address
// is refused without bringing the board up.
ResultCode ParseObjectNameGate(InstanceArea* area, GateRecord::ParseView* gate, const char* text,
                               unsigned letter) {
    // A bias shifts an index written in the address. Here the index comes from the lookup and is
    // stored unshifted.
    if (area->biasByLetter[letter] != 0) {
        err(logLevelError, "RARUR> Parse() no BIAS allowed for CR with object name gate %s", text);
        return resultRefused;
    }
    int32_t subindex = 0;
    if (!ScanSubindex(text, 2, subindex)) return resultRefused;
    // The limit is 241, or F1h: "F1" passes and "F2" is refused.
    if (subindex < 0 || subindex > highestFmsSubindex) {
        err(logLevelError, "RARUR> Parse() subindex %d not in range 0..241, '%s'", static_cast<int>(subindex), text);
        return resultRefused;
    }
    // A blank or underscore asks for the whole value, anything else must be a bit digit:
    // "AO05_TEMP" is subindex 5 of TEMP, "AO05CTEMP" is bit 12 of it. A text that ends before this
    // position fails the bit scan.
    if (text[4] == ' ' || text[4] == '_') {
        gate->bit = -1;
    } else {
        if (!ScanBitNumber(text, 4, gate->bit)) return resultRefused;
    }

    const ResultCode up = EnsureBoardUp(area, BringUpRetry::OncePerStart);
    // This result is passed on without a message from here; other failures log the two lines
    // below, and the caller gets resultRefused either way.
    if (up == resultRefused) return resultRefused;
    if (up != resultDone) {
        err(logLevelError, "RARUR> Parse() ERROR, CIFDEV init failed, parse aborted:\a");
        err(logLevelError, "RARUR> gates def. by object name will not be parsed!!");
        return resultRefused;
    }

    const char* name = text + namePosition;
    if (std::strlen(name) > lookupNameLimit) {
        err(logLevelError, "RARUR> Parse() object name too long for the lookup, '%s'", text);
        return resultRefused;
    }
    uint8_t description[objectDescriptionSize] = {};
    const ResultCode found = GetObjectByName(area, static_cast<uint8_t>(gate->cr), name, description);
    if (found != resultDone) {
        err(logLevelError, "RARUR> Parse() obj '%s', subIdx %02Xh failed (%u)", name,
            static_cast<unsigned>(subindex), static_cast<unsigned>(found));
        return resultRefused;
    }

    // Low byte first, as with the index below: bytes 5 and 0 give type 5.
    const unsigned dataType = static_cast<unsigned>(description[4] | description[5] << 8);
    const GateType& type = GateTypeOf(static_cast<int32_t>(dataType));
    // The type is tested before it is stored, so an object of an unsupported type leaves the
    // gate's memtype as it was.
    if (!IsDataMemtype(static_cast<int32_t>(dataType))) {
        err(logLevelError, "RARUR> Parse() ill memtype %d '%s'", static_cast<int>(dataType), name);
        return resultRefused;
    }
    const unsigned index = static_cast<unsigned>(description[0] | description[1] << 8);
    gate->memtype = static_cast<int32_t>(dataType);
    // Index in the upper half, subindex in the lower: index 0102h with subindex 5 gives 01020005h.
    // The shift is done unsigned because an index from 8000h up would overflow a signed one.
    gate->objAddr = static_cast<int32_t>(index << 16 | static_cast<unsigned>(subindex));
    err(logLevelInfo, "RARUR> Parse() '%s' = Idx %04Xh, SubIdx %02Xh, Type %u", name, index,
        static_cast<unsigned>(subindex), dataType);

    if (type.coding == ValueCoding::Text) {
        const unsigned stringLength = description[6];
        if (stringLength > longestString) {
            err(logLevelError, "RARUR> Parse() str gate len must be <= 80 chars");
            return resultRefused;
        }
        // For index 0102h, subindex 0 and a length of 20 (14h) the address becomes 01021400h. The
        // subindex is at most F1h, so the two bytes do not overlap.
        gate->objAddr = static_cast<int32_t>(static_cast<unsigned>(gate->objAddr) | stringLength << 8);
    }
    if (description[2] == 7 && subindex != 0) {
        err(logLevelError, "RARUR> Parse() subindex of single object should be 0");
        return resultRefused;
    }
    return resultDone;
}

// Reads fixed positions: decimal index at 2 to 4, hexadecimal subindex at 5 and 6, then a string
// length or an optional bit digit from 7. With a bias of 100, "A50100A" gives index 110 and
// subindex 10, packed as 006E000Ah.
ResultCode ParseNumericOrStringGate(const InstanceArea* area, GateRecord::ParseView* gate, const GateType& type,
                                    const char* text, int length, unsigned letter) {
    const bool isString = type.coding == ValueCoding::Text;
    gate->memtype = type.memtype;

    int32_t index = 0;
    if (!ScanField(text + 2, "%03u", index)) {
        err(logLevelError, "RARUR> Parse() illegal index number '%s'", text);
        return resultRefused;
    }
    // Three digits reach 999, hence the upper limit. It applies to the number as written; the
    // biased index may be larger.
    if (index < 0 || index > 255) {
        err(logLevelError, "RARUR> Parse() index %d is not in range 0..255, '%s'", static_cast<int>(index), text);
        return resultRefused;
    }
    int32_t subindex = 0;
    if (!ScanSubindex(text, 5, subindex)) return resultRefused;
    const char protocol = area->protocolByCr[gate->cr];
    if (protocol == protocolFms && (subindex < 0 || subindex > highestFmsSubindex)) {
        err(logLevelError, "RARUR> Parse() FMS subindex %d not in range 0..241, '%s'", static_cast<int>(subindex), text);
        return resultRefused;
    }
    // Two hexadecimal digits end at 255, so what fails here is a signed field such as "-1".
    if (protocol == protocolFdl && (subindex < 0 || subindex > 255)) {
        err(logLevelError, "RARUR> Parse() FDL subindex %d not in range 0..255, '%s'", static_cast<int>(subindex), text);
        return resultRefused;
    }

    // A negative bias counts down, modulo 65536.
    const uint32_t biased = static_cast<uint32_t>(index + area->biasByLetter[letter]) & 0xFFFF;
    // Index 10 with a bias of -20 gives FFF6h, and with subindex 3 the address FFF60003h.
    gate->objAddr = static_cast<int32_t>((biased << 16) + static_cast<uint32_t>(subindex));
    // -1 stands for the whole value. It has to be written, or the gate would keep the bit it came
    // in with.
    gate->bit = -1;

    if (isString) {
        if (subindex != 0) {
            err(logLevelError, "RARUR> Parse() str gates must have subindex 0");
            return resultRefused;
        }
        int32_t stringLength = 0;
        if (!ScanField(text + 7, "%02u", stringLength)) {
            err(logLevelError, "RARUR> Parse() illegal str gate len, '%s'", text);
            return resultRefused;
        }
        // Two digits reach 99, so 81 to 99 are refused; a length of 0 is accepted.
        if (stringLength < 0 || static_cast<uint32_t>(stringLength) > longestString) {
            err(logLevelError, "RARUR> Parse() str gate len must be <= 80 chars");
            return resultRefused;
        }
        gate->objAddr = static_cast<int32_t>(static_cast<uint32_t>(gate->objAddr) |
                                             static_cast<uint32_t>(stringLength) << 8);
    } else if (length > 7) {
        // Only an eighth character names a bit; a text of seven keeps the -1 set above.
        if (!ScanBitNumber(text, 7, gate->bit)) return resultRefused;
    }
    return resultDone;
}

// Shared by both families, whose parsers must have set memtype and bit before.
ResultCode StoreWidthAndCheckBit(GateRecord::ParseView* gate, const char* text) {
    const int32_t memtype = gate->memtype;
    const GateType& type = GateTypeOf(memtype);
    // A string gate's valueBits is left untouched, since its length is in objAddr.
    if (type.coding != ValueCoding::Text) gate->valueBits = type.hostBits;
    const int32_t bit = gate->bit;
    if (bit == -1) return resultDone;
    // A limit of 0 marks a type without bit gates. Otherwise the bit must be below the limit: with
    // 8, the digits 0 to 7 pass and 8 to F are refused.
    if (type.bitLimit == 0) {
        err(logLevelError, "RARUR> Parse() spec dig gt not allowed for gt type '%d'", static_cast<int>(memtype));
        return resultRefused;
    }
    // A single hexadecimal digit cannot name a bit beyond a 16-bit value.
    if (bit >= type.bitLimit) {
        err(logLevelError, "RARUR> Parse() bit number out of range for gate type, gate '%s'", text);
        return resultRefused;
    }
    return resultDone;
}

// The two hexadecimal digits of the subindex at `position`; false, and logged, without them.
bool ScanSubindex(const char* text, int position, int32_t& subindex) {
    // One digit before another character is enough: "5_" reads as 5.
    if (ScanField(text + position, "%02x", subindex)) return true;
    err(logLevelError, "RARUR> Parse() illegal subindex, '%s'", text);
    return false;
}

// The hexadecimal digit of the bit number at `position`; false, and logged, without it. The
// gate's bit is written only when there is one.
bool ScanBitNumber(const char* text, int position, int32_t& bit) {
    int32_t scanned = 0;
    // Width 1 leaves the next character alone, which in an object name gate is the first of the
    // name. Either case is read, so 'c' and 'C' both give 12.
    if (!ScanField(text + position, "%01X", scanned)) {
        err(logLevelError, "RARUR> Parse() illegal bit number gate '%s", text);
        return false;
    }
    bit = scanned;
    return true;
}
}
