// Result codes and data-type codes shared by every function of the driver.
#pragma once
#include <cstdint>

enum ResultCode : int32_t {
    resultDone = 0,
    resultRefused = 1,
    resultError = 2,
};

// Data types of a gate (the station's FMS data-type numbers, plus the two control gates).
enum Memtype : int32_t {
    memtypeBoolean = 1,
    memtypeSigned8 = 2,
    memtypeSigned16 = 3,
    memtypeSigned32 = 4,
    memtypeUnsigned8 = 5,
    memtypeUnsigned16 = 6,
    memtypeUnsigned32 = 7,
    memtypeFloat = 8,
    memtypeString = 10,
    memtypeAutoCheck = 100,
    memtypeCommState = 110,
};

// The host's own type codes of a single gate.
enum HostType : int32_t {
    hostTypeInt16a = 0,
    hostTypeInt16b = 1,
    hostTypeInt16c = 2,
    hostTypeFloat = 3,
    hostTypeInt32a = 4,
    hostTypeInt32b = 5,
    hostTypeDigital = 6,
    hostTypeString = 7,
};

// Protocol and data-format characters of the tables by CR.
constexpr char protocolFms = '7';
constexpr char protocolFdl = '2';
constexpr char formatPlain = 'N';
constexpr char formatPhilips = 'P';
constexpr char formatSiemens = 'S';
constexpr uint8_t undefinedEntry = 0xFF;
constexpr int32_t controlGateCr = 255;
