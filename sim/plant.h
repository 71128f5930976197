// The description of a simulated card and the stations behind it, as a test or the plant file
// builds it. The card copies it into its own fixed-size state when it is created.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "sim/injected_fault.h"

namespace cifsim {

enum class Protocol : uint8_t { Fms, Fdl };
enum class Format : uint8_t { Plain, Philips, Siemens };
enum class ByteOrder : uint8_t { MsbFirst, LsbFirst };

// Object codes and data types as the station's dictionary numbers them.
constexpr uint8_t objectSimple = 7;
constexpr uint8_t objectArray = 8;
constexpr uint8_t objectRecord = 9;
constexpr uint8_t typeBoolean = 1, typeInt8 = 2, typeInt16 = 3, typeInt32 = 4;
constexpr uint8_t typeUint8 = 5, typeUint16 = 6, typeUint32 = 7, typeFloat = 8, typeString = 10;

// A value that changes on its own as a function of the card's clock.
enum class LiveKind : uint8_t { None, Ramp, Sine, Counter, Toggle };
struct LiveSpec {
    LiveKind kind = LiveKind::None;
    double low = 0;
    double high = 100;
    uint32_t periodMs = 10000;  // ramp and sine: one cycle; counter and toggle: one step
};

struct ObjectSpec {
    uint16_t index = 0;
    std::string name;                 // empty: the object cannot be looked up by name
    uint8_t objectCode = objectSimple;
    uint8_t dataType = typeUint16;
    uint16_t elements = 1;            // array and record elements
    uint8_t stringLength = 0;         // string objects
    std::vector<uint8_t> bytes;       // initial value in the station's byte order; zeros when empty
    LiveSpec live;
};

struct StationSpec {
    uint8_t cr = 1;
    Protocol protocol = Protocol::Fms;
    Format format = Format::Plain;
    ByteOrder order = ByteOrder::MsbFirst;
    bool connected = true;            // false: held down until the control API lets it up
    uint32_t reconnectMs = 1000;      // after an abort the station comes back this much later
    std::vector<ObjectSpec> objects;
};

struct BoardSpec {
    std::string driverVersion = "CIFSIM V1.000";
    uint16_t available = 1;
    uint32_t physicalAddress = 0xD0000;
    uint16_t irq = 5;
    uint32_t date = 0x20261218;
    uint32_t deviceNumber = 0x00111111;
    uint32_t serialNumber = 0x00000042;
    uint32_t reserved = 0;
    std::string osIdentifier = "SIMOS";
    std::string firmwareName = "PROFIBUS-FMS";
    std::string firmwareVersion = "V1.100 sim";
    uint8_t deviceType = 12;
    uint8_t deviceModel = 1;
    std::string identifier = "FMS";
    uint32_t ringDelayMs = 0;         // after a reset the card joins the token ring this much later
    uint32_t baudRate = 0;            // bits per second; 0 = replies take no bus time
};

struct Plant {
    BoardSpec board;
    std::vector<StationSpec> stations;
    std::vector<FaultSpec> faults;
};

// A small plant: one FMS station on CR 1 with a few objects. Used when no plant file is found.
Plant BuiltInPlant();

}  // namespace cifsim
