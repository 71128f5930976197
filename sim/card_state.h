// The whole state of one simulated card as plain data of fixed size, so that it can live in
// shared memory and be seen alike by every process that opens the card.
#pragma once
#include <cstddef>
#include <cstdint>
#include "cif_message.h"

namespace cifsim {

constexpr uint32_t cardStateTag = 0x4D495343;  // "CSIM"
constexpr uint32_t cardStateVersion = 3;
constexpr int maxStations = 64;
constexpr int maxObjects = 512;
constexpr int maxFaults = 32;
constexpr int maxQueued = 32;
constexpr int maxUsers = 32;
constexpr int objectValueBytes = 256;
constexpr int objectNameBytes = 33;
constexpr int faultDetailBytes = 272;
constexpr uint64_t forever = ~uint64_t{0};

struct SimObject {
    uint16_t index;
    uint8_t objectCode;
    uint8_t dataType;
    uint16_t elements;
    uint8_t stringLength;
    uint8_t liveKind;
    uint16_t byteSize;        // bytes of value in use
    char name[objectNameBytes];
    double liveLow;
    double liveHigh;
    uint32_t livePeriodMs;
    uint8_t value[objectValueBytes];
};

struct SimStation {
    uint8_t used;
    uint8_t cr;
    uint8_t protocol;         // Protocol
    uint8_t format;           // Format
    uint8_t msbFirst;
    uint8_t heldDown;         // down until the control API lets it up
    uint64_t downUntilMicros; // after an abort: down until then
    uint32_t reconnectMs;
    uint16_t firstObject;
    uint16_t objectCount;
};

struct SimFault {
    uint8_t used;
    uint8_t kind;             // FaultKind
    uint8_t span;             // FaultSpan
    uint8_t cr;
    uint8_t services;
    uint8_t code;
    int16_t rc;
    int32_t index;
    uint16_t infoNumber;
    uint16_t detailLength;
    uint32_t delayMs;
    uint32_t remaining;       // Count
    uint32_t threshold;       // Probability, as a fraction of 2^32
    uint32_t random;          // the generator's state
    uint8_t detail[faultDetailBytes];
};

struct QueuedReply {
    uint8_t used;
    uint8_t cr;               // of the request it answers; an abort of the CR cancels it
    uint64_t arrivalMicros;
    uint64_t sequence;        // order of queuing, for replies arriving at the same time
    CifMessage message;
};

struct CardState {
    uint32_t tag;
    uint32_t version;
    uint32_t size;
    uint32_t pointerBits;
    alignas(16) unsigned char lockStorage[64];  // the platform's process-shared lock, where it has one
    int32_t userCount;
    int32_t users[maxUsers];  // process ids of the processes that have the card open
    char plantName[256];

    uint8_t boardInfo[56];
    uint8_t versionInfo[32];
    uint8_t firmwareInfo[32];
    uint8_t deviceInfo[6];
    uint8_t holdOutOfRing;
    uint32_t ringDelayMs;
    uint64_t ringJoinMicros;
    uint32_t baudRate;
    uint32_t resetCount;

    SimStation stations[maxStations];
    int32_t objectCount;
    SimObject objects[maxObjects];
    SimFault faults[maxFaults];
    QueuedReply queue[maxQueued];
    uint64_t nextSequence;
    // The card's one bus: every process's exchanges follow one another on it, so the next
    // request's telegrams start no earlier than this.
    uint64_t busFreeMicros;

    char valuesPath[400];      // where written values are kept between runs; empty: not kept
    uint64_t plantFingerprint; // of the plant text the values belong to
};

// Fills `state` from the plant. Returns false with a reason when the plant does not fit.
struct Plant;
struct FaultSpec;
bool BuildCardState(const Plant& plant, CardState& state, char* reason, size_t reasonSize);
bool AddFaultTo(CardState& state, const FaultSpec& fault);  // false when the table is full
void StampCardState(CardState& state);
bool CardStateMatches(const CardState& state);

}  // namespace cifsim
