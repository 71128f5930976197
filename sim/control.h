// Control of the simulated card for tests: build a plant, make a card private to this process,
// set and read values, switch connections, inject faults and read the recorded traffic.
// Everything runs on the clock seam, so in tests on the virtual clock.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "cif_message.h"
#include "sim/injected_fault.h"
#include "sim/plant.h"

namespace cifsim {

// Result codes of the card library beyond those the driver names (see sim/README.md).
constexpr short cardNotOpened = -1;       // no DevOpenDriver for this card, or closed twice
constexpr short boardNotInitialised = -2; // a message or reset before DevInitBoard
constexpr short badCardNumber = -3;
constexpr short badArgument = -4;         // null buffer, size too small
constexpr short plantRefused = -5;        // the plant file could not be read
constexpr short sharedCardFailed = -6;    // shared memory of another layout or version, or unusable
constexpr short mailboxFull = -17;        // DevPutMessage: no room for the reply
constexpr short getTimeout = -18;         // DevGetMessage: no reply within the timeout
constexpr int maxCards = 8;

// Makes card `card` private to this process, built from `plant`, now. DevOpenDriver on it then
// uses this card instead of shared memory. It lives until ResetCards(). Its ring delay counts from
// now, so reset a virtual clock before. False (with the reason on standard error) for a plant
// that does not fit the card.
bool UsePrivateCard(unsigned short card, const Plant& plant);
// Drops every private card, its traffic and the process's use of shared cards.
void ResetCards();

// Values: raw bytes in the station's byte order, from byte `offset` of the object.
bool SetBytes(unsigned short card, uint8_t cr, uint16_t index, const std::vector<uint8_t>& bytes, uint16_t offset = 0);
std::vector<uint8_t> GetBytes(unsigned short card, uint8_t cr, uint16_t index);
// Typed values of element `element` (0 = first), encoded as the station encodes them
// (its byte order; floats of a Siemens station in the Siemens format).
bool SetInteger(unsigned short card, uint8_t cr, uint16_t index, int64_t value, uint16_t element = 0);
int64_t GetInteger(unsigned short card, uint8_t cr, uint16_t index, uint16_t element = 0);
bool SetFloat(unsigned short card, uint8_t cr, uint16_t index, float value, uint16_t element = 0);
float GetFloat(unsigned short card, uint8_t cr, uint16_t index, uint16_t element = 0);
bool SetString(unsigned short card, uint8_t cr, uint16_t index, const std::string& text);
std::string GetString(unsigned short card, uint8_t cr, uint16_t index);

// Connections. Down is held until set up again; an abort's down time ends by itself.
bool SetConnected(unsigned short card, uint8_t cr, bool up);
bool IsConnected(unsigned short card, uint8_t cr);
// Keeps the card out of the logical token ring (requests get ALI_F_VFD_WRONG_STATE) or lets it in.
void HoldOutOfRing(unsigned short card, bool hold);
bool InRing(unsigned short card);

// Faults. Returns false when the card's fault table is full.
bool AddFault(unsigned short card, const FaultSpec& fault);
void ClearFaults(unsigned short card);

// Replies waiting in the card's receive queue, arrived or not.
int QueuedReplies(unsigned short card);

// The messages this process put and the replies it took, in order, with the clock's time: the
// latest 4096 of them. A private card keeps them from the start; a shared card only after
// KeepTraffic(card, true), so that a process left running keeps no growing record.
enum class TrafficKind : uint8_t { Put, Get };
struct TrafficRecord {
    TrafficKind kind;
    uint64_t atMicros;
    short rc;              // the call's result; the message is meaningful when rc is 0
    CifMessage message;
};
std::vector<TrafficRecord> Traffic(unsigned short card);
void ClearTraffic(unsigned short card);
// Starts or ends keeping this process's traffic of `card` (ending drops what was kept). It holds
// until ResetCards, also across a close and a new open of a shared card.
void KeepTraffic(unsigned short card, bool keep);

// Reads a plant file (TOML). On failure returns false with the reason ("file:line: what").
bool LoadPlantFile(const std::string& path, Plant& plant, std::string& error);
bool ParsePlantText(const std::string& text, const std::string& sourceName, Plant& plant, std::string& error);

// The Siemens 32-bit floating-point format, computed from its definition.
uint32_t FloatToSiemens(float value);
float SiemensToFloat(uint32_t pattern);

}  // namespace cifsim
