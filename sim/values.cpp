// Numbers stored in an object's value bytes, as the station keeps them.
#include "sim/values.h"
#include <cmath>
#include <cstring>
#include "gate_types.h"
#include "sim/control.h"
#include "sim/siemens_float.h"

namespace cifsim {

unsigned ElementBytes(uint8_t dataType) { return GateTypeOf(dataType).elementBytes; }

// Byte i of the value, counted from the lowest, goes to the mirrored place when msbFirst is set:
// 0x1234 in two bytes puts 34 at at[1], then 12 at at[0].
void PutUnsigned(uint8_t* at, unsigned bytes, uint64_t value, bool msbFirst) {
    for (unsigned i = 0; i < bytes; ++i) {
        uint8_t b = static_cast<uint8_t>(value >> (8 * i));
        at[msbFirst ? bytes - 1 - i : i] = b;
    }
}

uint64_t TakeUnsigned(const uint8_t* at, unsigned bytes, bool msbFirst) {
    uint64_t value = 0;
    // Widened before the shift, since a byte promoted to int could be shifted into the sign bit.
    for (unsigned i = 0; i < bytes; ++i) value |= uint64_t{at[msbFirst ? bytes - 1 - i : i]} << (8 * i);
    return value;
}

bool EncodeNumber(const SimStation& station, SimObject& object, uint16_t element, double value) {
    unsigned size = ElementBytes(object.dataType);
    // The element must end within the object: with 2-byte elements and byteSize 4, element 1 ends
    // at 4 and passes, element 2 ends at 6 and is refused.
    if (size == 0 || (element + 1u) * size > object.byteSize) return false;
    uint8_t* at = object.value + element * size;
    bool msb = station.msbFirst != 0;
    if (object.dataType == typeFloat) {
        float f = static_cast<float>(value);
        uint32_t bits = 0;
        if (station.format == static_cast<uint8_t>(Format::Siemens)) bits = FloatToSiemens(f);
        else std::memcpy(&bits, &f, 4);
        PutUnsigned(at, 4, bits, msb);
        return true;
    }
    if (object.dataType == typeBoolean) {
        // Any nonzero number counts as true, so 0.4 stores 1 here but rounds to 0 in an integer
        // type.
        at[0] = value != 0 ? 1 : 0;
        return true;
    }
    // Halves round away from zero: -2.5 becomes -3, whose two's complement low bytes are FF FD in
    // an Int16.
    int64_t whole = static_cast<int64_t>(std::llround(value));
    PutUnsigned(at, size, static_cast<uint64_t>(whole), msb);
    return true;
}

bool DecodeNumber(const SimStation& station, const SimObject& object, uint16_t element, double& value) {
    unsigned size = ElementBytes(object.dataType);
    if (size == 0 || (element + 1u) * size > object.byteSize) return false;
    const uint8_t* at = object.value + element * size;
    uint64_t raw = TakeUnsigned(at, size, station.msbFirst != 0);
    switch (object.dataType) {
    // TakeUnsigned fills the upper bits with zeros, so the narrowing cast restores the sign: FFFD
    // reads as -3, not 65533.
    case typeInt8: value = static_cast<int8_t>(raw); break;
    case typeInt16: value = static_cast<int16_t>(raw); break;
    case typeInt32: value = static_cast<int32_t>(raw); break;
    case typeFloat: {
        uint32_t bits = static_cast<uint32_t>(raw);
        if (station.format == static_cast<uint8_t>(Format::Siemens)) {
            value = SiemensToFloat(bits);
        } else {
            float f;
            std::memcpy(&f, &bits, 4);
            value = f;
        }
        break;
    }
    default: value = static_cast<double>(raw); break;
    }
    return true;
}

}  // namespace cifsim
