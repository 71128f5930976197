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
// "written 1400, but read back 1350" and the like, for a write that was not verified.
std::string DescribeVerifyFailure(const VerifiedWrite& verified, const GateValue& written);
// Whether two values are the same in the gate's element width.
bool CompareGateValues(const GateValue& written, const GateValue& readBack);
