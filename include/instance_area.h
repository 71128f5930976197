// All state of one driver instance, allocated by the host with the size DriverInfo reports.
#pragma once
#include <cstddef>
#include <cstdint>
#include "cif_message.h"

// A uint8_t index can still be 255, which is also undefinedEntry and controlGateCr. It would read
// one past a table's end, so it has to be ruled out before indexing.
constexpr int tableSize = 255;   // indexes 0..254; 255 lies outside every table

#pragma pack(push, 1)
// Packing leaves no padding, so some fields are misaligned: autoCheck lies at 2626, which is no
// multiple of 4. Access them through the struct, not through an int32_t pointer or reference.
struct InstanceArea {
    int32_t timeoutMs;
    CifMessage request;
    CifMessage reply;
    uint8_t crByLetter[tableSize];
    char letterByCr[tableSize];
    char protocolByCr[tableSize];
    char formatByCr[tableSize];
    // Two bytes an entry, so this table takes 510 bytes: 1600 + 510 = 2110, where swapByCr begins.
    int16_t biasByLetter[tableSize];
    uint8_t swapByCr[tableSize];
    uint8_t commState[tableSize];
    uint8_t cardNumber;
    uint8_t msgCounter;
    uint8_t reserved;
    uint8_t swapAll;
    uint8_t convertSiemens;
    uint8_t shutDown;
    int32_t autoCheck;
    int32_t boardReady;
    int32_t nameInitTried;
    // The one field whose width follows the target's pointers. Being last, it shifts no other
    // offset: 2638 + 4 = 2642, or 2638 + 8 = 2646.
    void* mutex;
};
#pragma pack(pop)

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr int32_t instanceAreaSize = 2642;
#else
constexpr int32_t instanceAreaSize = 2646;
#endif
static_assert(sizeof(InstanceArea) == instanceAreaSize);
static_assert(offsetof(InstanceArea, request) == 4);
static_assert(offsetof(InstanceArea, reply) == 292);
static_assert(offsetof(InstanceArea, crByLetter) == 580);
static_assert(offsetof(InstanceArea, letterByCr) == 835);
static_assert(offsetof(InstanceArea, protocolByCr) == 1090);
static_assert(offsetof(InstanceArea, formatByCr) == 1345);
static_assert(offsetof(InstanceArea, biasByLetter) == 1600);
static_assert(offsetof(InstanceArea, swapByCr) == 2110);
static_assert(offsetof(InstanceArea, commState) == 2365);
static_assert(offsetof(InstanceArea, cardNumber) == 2620);
static_assert(offsetof(InstanceArea, msgCounter) == 2621);
static_assert(offsetof(InstanceArea, reserved) == 2622);
static_assert(offsetof(InstanceArea, swapAll) == 2623);
static_assert(offsetof(InstanceArea, convertSiemens) == 2624);
static_assert(offsetof(InstanceArea, shutDown) == 2625);
static_assert(offsetof(InstanceArea, autoCheck) == 2626);
static_assert(offsetof(InstanceArea, boardReady) == 2630);
static_assert(offsetof(InstanceArea, nameInitTried) == 2634);
static_assert(offsetof(InstanceArea, mutex) == 2638);
