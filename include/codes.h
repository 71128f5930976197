// Result codes and data-type codes shared by every function of the driver.
#pragma once
#include <cstdint>
#include "zem_codes.h"

enum ResultCode : int32_t {
    resultDone = ZEM_RESULT_DONE,
    resultRefused = ZEM_RESULT_REFUSED,
    resultError = ZEM_RESULT_ERROR,
};

// Data types of a gate (the station's FMS data-type numbers, plus the two control gates).
enum Memtype : int32_t {
    memtypeBoolean = ZEM_MEMTYPE_BOOLEAN,
    memtypeSigned8 = ZEM_MEMTYPE_SIGNED8,
    memtypeSigned16 = ZEM_MEMTYPE_SIGNED16,
    memtypeSigned32 = ZEM_MEMTYPE_SIGNED32,
    memtypeUnsigned8 = ZEM_MEMTYPE_UNSIGNED8,
    memtypeUnsigned16 = ZEM_MEMTYPE_UNSIGNED16,
    memtypeUnsigned32 = ZEM_MEMTYPE_UNSIGNED32,
    memtypeFloat = ZEM_MEMTYPE_FLOAT,
    memtypeString = ZEM_MEMTYPE_STRING,
    memtypeAutoCheck = ZEM_MEMTYPE_AUTO_CHECK,
    memtypeCommState = ZEM_MEMTYPE_COMM_STATE,
};

// The host's own type codes of a single gate.
enum HostType : int32_t {
    hostTypeInt16a = ZEM_HOST_TYPE_INT16A,
    hostTypeInt16b = ZEM_HOST_TYPE_INT16B,
    hostTypeInt16c = ZEM_HOST_TYPE_INT16C,
    hostTypeFloat = ZEM_HOST_TYPE_FLOAT,
    hostTypeInt32a = ZEM_HOST_TYPE_INT32A,
    hostTypeInt32b = ZEM_HOST_TYPE_INT32B,
    hostTypeDigital = ZEM_HOST_TYPE_DIGITAL,
    hostTypeString = ZEM_HOST_TYPE_STRING,
};

// Protocol and data-format characters of the tables by CR.
constexpr char protocolFms = '7';
constexpr char protocolFdl = '2';
constexpr char formatPlain = 'N';
constexpr char formatPhilips = 'P';
constexpr char formatSiemens = 'S';
constexpr uint8_t undefinedEntry = 0xFF;
constexpr int32_t controlGateCr = 255;
