// One row per data type of a gate (memtype): what the address parser, the gate checks, the
// exchange, zemhost and the simulated card know of it. A new type is one row here, plus its
// conversions when its coding is a new one. Usable from C++ only.
#pragma once
#include <cstdint>
#include "codes.h"

// How a value moves between the station's bytes and the host's buffer; the exchange has one
// conversion per coding.
enum class ValueCoding : uint8_t {
    None,    // no value of its own: the control gates, an unknown memtype
    Truth,   // one byte, zero or not
    Byte,    // one byte, a 16-bit host slot
    Word,    // two bytes in the station's order
    Long,    // four bytes in the station's order
    Real,    // four bytes in the station's order, the Siemens format where it applies
    Text,    // the gate's length of characters, up to the first zero
};

// The host's own types a single gate of the type takes (SingleParse).
enum class HostKind : uint8_t { None, Digital, Int16, Int32, Float, String };

// A station that keeps Philips blocks: the one size a bit block may have, and the size and
// first subindexes of a word block.
struct PhilipsRules {
    int32_t bitBlockSize;   // 0: no rule
    const char* bitBlockRefusal;
    int32_t wordBlockSize;          // 0: no Philips word block of the type
    uint8_t wordBlockSubindex[2];   // the two subindexes a word block may start at
    const char* wordBlockRefusal;
};

struct GateType {
    int32_t memtype;
    char letter;   // the address's second character; 0 when an address cannot name it
    ValueCoding coding;
    uint8_t elementBytes;      // station bytes of one element; 0 for a string (its own length)
    uint8_t hostBits;          // width of the host's value: its single buffer and block slots
    uint8_t blockWriteBytes;   // host bytes of one element of a block write
    bool isSigned;             // an integer type whose values are signed
    uint8_t bitLimit;          // a bit number addresses bits 0 to bitLimit-1; 0: no bit gate
    int64_t lowest;            // the values of an integer type
    int64_t highest;
    bool siemensFloat;   // converted from and to the Siemens format on a Siemens FDL station
    HostKind hostKind;
    const char* hostTypeRefusal;
    PhilipsRules philips;
    const char* name;        // as zemhost describes a gate's data type
    const char* plantName;   // as a plant file and zemhost's gate types write it; 0 for none
};

// The rows' texts as inline arrays: each has one copy in the library, where a string literal
// would have one in every file that reads the table (the Windows linker merges no literals).
namespace gatetypes {
inline constexpr char refusalIllegal[] = "RARUR> SingleParse() ILLEGAL GATE TYPE";
inline constexpr char refusalDigital[] = "RARUR> SingleParse() gt type should be DIGITAL";
inline constexpr char refusalSigned16[] = "RARUR> SingleParse() gt type should be SIGNED 16-BIT";
inline constexpr char refusalSigned32[] = "RARUR> SingleParse() gt type should be SIGNED 32-BIT";
inline constexpr char refusalUnsigned16[] = "RARUR> SingleParse() gt type should be UNSIGNED 16-BIT";
inline constexpr char refusalUnsigned32[] = "RARUR> SingleParse() gt type should be UNSIGNED 32-BIT";
inline constexpr char refusalFloat[] = "RARUR> SingleParse() gt type should be FLOAT";
inline constexpr char refusalString[] = "RARUR> SingleParse() gt type should be STRING";
inline constexpr char philipsBits8[] = "RARUR> BlockParse() blocksize must be 8 for 8 bit Philips dig gt";
inline constexpr char philipsBits16[] = "RARUR> BlockParse() blocksize must be 16 for 16 bit Philips dig gt";
inline constexpr char philipsError1[] = "RARUR> BlockParse() Philips error 1";
inline constexpr char philipsError2[] = "RARUR> BlockParse() Philips error 2";
inline constexpr char philipsError3[] = "RARUR> BlockParse() Philips error 3";
inline constexpr char philipsError4[] = "RARUR> BlockParse() Philips error 4";

inline constexpr char nameUnknown[] = "unknown";
inline constexpr char nameBoolean[] = "boolean";
inline constexpr char nameSigned8[] = "signed 8-bit";
inline constexpr char nameSigned16[] = "signed 16-bit";
inline constexpr char nameSigned32[] = "signed 32-bit";
inline constexpr char nameUnsigned8[] = "unsigned 8-bit";
inline constexpr char nameUnsigned16[] = "unsigned 16-bit";
inline constexpr char nameUnsigned32[] = "unsigned 32-bit";
inline constexpr char nameFloat[] = "floating point";
inline constexpr char nameString[] = "string";
inline constexpr char nameAutoCheck[] = "auto-check gate";
inline constexpr char nameCommState[] = "comm-state gate";

inline constexpr char plantBoolean[] = "boolean";
inline constexpr char plantInt8[] = "int8";
inline constexpr char plantInt16[] = "int16";
inline constexpr char plantInt32[] = "int32";
inline constexpr char plantUint8[] = "uint8";
inline constexpr char plantUint16[] = "uint16";
inline constexpr char plantUint32[] = "uint32";
inline constexpr char plantFloat[] = "float";
inline constexpr char plantString[] = "string";

constexpr PhilipsRules noPhilipsRules = {0, nullptr, 0, {0, 0}, philipsError4};
constexpr PhilipsRules philips8 = {8, philipsBits8, 128, {2, 128}, philipsError1};
constexpr PhilipsRules philips16 = {16, philipsBits16, 64, {1, 64}, philipsError2};
constexpr PhilipsRules philips32 = {0, nullptr, 32, {1, 64}, philipsError3};
}

// clang-format off
inline constexpr GateType gateTypes[] = {
    {0, 0, ValueCoding::None, 0, 0, 0, false, 0, 0, 0, false,
     HostKind::None, gatetypes::refusalIllegal, gatetypes::noPhilipsRules, gatetypes::nameUnknown, nullptr},
    {memtypeBoolean, '1', ValueCoding::Truth, 1, 16, 1, false, 16, 0, 1, false,
     HostKind::Digital, gatetypes::refusalDigital, gatetypes::noPhilipsRules,
     gatetypes::nameBoolean, gatetypes::plantBoolean},
    {memtypeSigned8, '2', ValueCoding::Byte, 1, 16, 1, true, 8, INT8_MIN, INT8_MAX, false,
     HostKind::Int16, gatetypes::refusalSigned16, gatetypes::philips8,
     gatetypes::nameSigned8, gatetypes::plantInt8},
    {memtypeSigned16, '3', ValueCoding::Word, 2, 16, 2, true, 16, INT16_MIN, INT16_MAX, false,
     HostKind::Int16, gatetypes::refusalSigned16, gatetypes::philips16,
     gatetypes::nameSigned16, gatetypes::plantInt16},
    {memtypeSigned32, '4', ValueCoding::Long, 4, 32, 4, true, 0, INT32_MIN, INT32_MAX, false,
     HostKind::Int32, gatetypes::refusalSigned32, gatetypes::philips32,
     gatetypes::nameSigned32, gatetypes::plantInt32},
    {memtypeUnsigned8, '5', ValueCoding::Byte, 1, 16, 1, false, 8, 0, UINT8_MAX, false,
     HostKind::Int16, gatetypes::refusalUnsigned16, gatetypes::philips8,
     gatetypes::nameUnsigned8, gatetypes::plantUint8},
    {memtypeUnsigned16, '6', ValueCoding::Word, 2, 16, 2, false, 16, 0, UINT16_MAX, false,
     HostKind::Int16, gatetypes::refusalUnsigned16, gatetypes::philips16,
     gatetypes::nameUnsigned16, gatetypes::plantUint16},
    {memtypeUnsigned32, '7', ValueCoding::Long, 4, 32, 4, false, 0, 0, UINT32_MAX, false,
     HostKind::Int32, gatetypes::refusalUnsigned32, gatetypes::philips32,
     gatetypes::nameUnsigned32, gatetypes::plantUint32},
    {memtypeFloat, '8', ValueCoding::Real, 4, 32, 4, false, 0, 0, 0, true,
     HostKind::Float, gatetypes::refusalFloat, gatetypes::noPhilipsRules,
     gatetypes::nameFloat, gatetypes::plantFloat},
    {memtypeString, 'S', ValueCoding::Text, 0, 0, 0, false, 0, 0, 0, false,
     HostKind::String, gatetypes::refusalString, gatetypes::noPhilipsRules,
     gatetypes::nameString, gatetypes::plantString},
    {memtypeAutoCheck, 0, ValueCoding::None, 0, 0, 0, false, 0, 0, 0, false,
     HostKind::None, gatetypes::refusalIllegal, gatetypes::noPhilipsRules, gatetypes::nameAutoCheck, nullptr},
    {memtypeCommState, 0, ValueCoding::None, 0, 0, 0, false, 0, 0, 0, false,
     HostKind::None, gatetypes::refusalIllegal, gatetypes::noPhilipsRules, gatetypes::nameCommState, nullptr},
};
// clang-format on

namespace gatetypes {
constexpr int rowCount = static_cast<int>(sizeof gateTypes / sizeof gateTypes[0]);
// Every memtype of a row lies below this; the rows are found through an index by memtype.
constexpr int32_t memtypeSlots = 128;
constexpr int letterSlots = 128;

// Row 0 where nothing is found.
struct RowIndex {
    uint8_t byMemtype[memtypeSlots];
    uint8_t byLetter[letterSlots];
};

constexpr RowIndex IndexRows() {
    RowIndex index{};
    for (int r = 1; r < rowCount; ++r) {
        index.byMemtype[gateTypes[r].memtype] = static_cast<uint8_t>(r);
        if (gateTypes[r].letter != 0)
            index.byLetter[static_cast<unsigned char>(gateTypes[r].letter)] = static_cast<uint8_t>(r);
    }
    return index;
}

constexpr bool RowsAreSound() {
    for (int r = 1; r < rowCount; ++r) {
        if (gateTypes[r].memtype <= 0 || gateTypes[r].memtype >= memtypeSlots) return false;
        if (static_cast<unsigned char>(gateTypes[r].letter) >= letterSlots) return false;
        for (int s = 1; s < r; ++s)
            if (gateTypes[s].memtype == gateTypes[r].memtype ||
                (gateTypes[r].letter != 0 && gateTypes[s].letter == gateTypes[r].letter))
                return false;
    }
    return true;
}
static_assert(RowsAreSound(), "each row a memtype of its own below memtypeSlots, a letter of its own, ASCII");

// The exchange's conversion of each coding moves these widths; a row must say the same.
constexpr bool WidthsFitCoding(const GateType& type) {
    switch (type.coding) {
    case ValueCoding::Truth:
        return type.elementBytes == 1 && type.hostBits == 16 && type.blockWriteBytes == 1 && type.bitLimit <= 16;
    case ValueCoding::Byte:
        return type.elementBytes == 1 && type.hostBits == 16 && type.blockWriteBytes == 1 && type.bitLimit <= 8;
    case ValueCoding::Word:
        return type.elementBytes == 2 && type.hostBits == 16 && type.blockWriteBytes == 2 && type.bitLimit <= 16;
    case ValueCoding::Long:
    case ValueCoding::Real:
        return type.elementBytes == 4 && type.hostBits == 32 && type.blockWriteBytes == 4 && type.bitLimit == 0;
    case ValueCoding::Text:
    case ValueCoding::None:
        return type.elementBytes == 0 && type.hostBits == 0 && type.blockWriteBytes == 0 && type.bitLimit == 0;
    }
    return false;
}

constexpr bool EveryRowFitsItsCoding() {
    for (const GateType& type : gateTypes)
        if (!WidthsFitCoding(type)) return false;
    return true;
}
static_assert(EveryRowFitsItsCoding(), "a row's widths differ from what its coding's conversions move");

inline constexpr RowIndex rowIndex = IndexRows();
}

// The row of a memtype; the first row (coding None, name "unknown") for one without a row.
constexpr const GateType& GateTypeOf(int32_t memtype) {
    const uint32_t slot = static_cast<uint32_t>(memtype);
    return gateTypes[slot < gatetypes::memtypeSlots ? gatetypes::rowIndex.byMemtype[slot] : 0];
}

// A type whose gates carry a value of the station's (not a control gate, not unknown).
constexpr bool IsDataMemtype(int32_t memtype) { return GateTypeOf(memtype).coding != ValueCoding::None; }

// The auto-check and comm-state gates: a row of their own without a value of the station's.
constexpr bool IsControlMemtype(int32_t memtype) {
    const GateType& type = GateTypeOf(memtype);
    return type.memtype != 0 && type.coding == ValueCoding::None;
}

// The row an address's second character names; nullptr for none.
constexpr const GateType* GateTypeOfLetter(char letter) {
    const unsigned slot = static_cast<unsigned char>(letter);
    const uint8_t row = slot < gatetypes::letterSlots ? gatetypes::rowIndex.byLetter[slot] : 0;
    return row != 0 ? &gateTypes[row] : nullptr;
}
