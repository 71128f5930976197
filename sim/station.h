// The stations behind the card: how one request is answered.
#pragma once
#include <cstdint>
#include "cif_message.h"
#include "sim/card_state.h"

namespace cifsim {

// Fault 128 error codes and fault 129 error classes and codes the stations give on their own.
constexpr uint8_t errCodeNoStation = 1;        // no station configured on the CR
constexpr uint8_t errCodeNotEstablished = 2;   // the CR's connection is down
constexpr uint8_t classDefinition = 3, codeObjectUndefined = 1;  // unknown index or name
constexpr uint8_t classService = 5, codeServiceUnknown = 1;
constexpr uint8_t classAccess = 6, codeInvalidAddress = 4, codeLengthMismatch = 5, codeTypeConflict = 8;
constexpr uint8_t faultUnknownCommand = 1;      // a command the card does not know

struct Answer {
    bool reply = false;
    uint64_t delayMicros = 0;  // from the start of the request's telegrams to the reply's arrival
    uint64_t busMicros = 0;    // how long the exchange occupies the bus
    CifMessage message{};
};

// Answers `request` as the card and its stations would at time `now` (faults included).
Answer AnswerRequest(CardState& state, const CifMessage& request, uint64_t now);

bool InRing(const CardState& state, uint64_t now);
bool Connected(const SimStation& station, uint64_t now);
SimStation* FindStation(CardState& state, uint8_t cr);
SimObject* FindObject(CardState& state, const SimStation& station, uint16_t index);
// The object index a request names, or -1 (for fault matching).
int32_t RequestIndex(CardState& state, const CifMessage& request);
// Brings a live object's value up to time `now`.
void RefreshLive(const SimStation& station, SimObject& object, uint64_t now);

}  // namespace cifsim
