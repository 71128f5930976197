// A write read back: a station can answer a write positively and still hold another value (a
// limit of its own, an object the plant rewrites at once, a write to the wrong gate).
#pragma once
#include <string>
#include "host/zemhost/driver/gate.h"

struct VerifiedWrite {
    GateOutcome write;   // the write's outcome; nothing else is done when it failed
    GateOutcome read;    // the read back's
    GateValue readBack;
    bool compared = false;   // false: the read failed, or the gate cannot be compared (note says why)
    bool matches = false;
    std::string note;
};

VerifiedWrite WriteAndReadBack(DriverSession& session, const Gate& gate, const GateValue& value);
// What a successful write's read back says: the value shown after "NAME = " (shown) and the
// words after it, or a complaint about a value not kept or not read back (complaint, with the
// exit status it calls for; 0 when there is none).
int JudgeReadBack(const VerifiedWrite& verified, const GateValue& written, std::string& shown, std::string& words,
                  std::string& complaint);
// Whether two values are the same in the gate's element width.
bool CompareGateValues(const GateValue& written, const GateValue& readBack);
