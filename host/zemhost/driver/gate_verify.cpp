#include "host/zemhost/driver/gate_verify.h"
#include <cstring>

VerifiedWrite WriteAndReadBack(DriverSession& session, const Gate& gate, const GateValue& value) {
    VerifiedWrite verified;
    verified.write = WriteGate(session, gate, value);
    if (verified.write.result != 0) return verified;
    // A bit block is written as bits and read as the station's elements: nothing to lay side by side.
    if (gate.shape.isBlock && gate.shape.bit != -1) {
        verified.note = "a bit block reads back as the station's elements, so it was not compared";
        return verified;
    }
    verified.read = ReadGate(session, gate, verified.readBack);
    if (verified.read.result != 0) {
        verified.note = "the read back failed: " + verified.read.reason;
        return verified;
    }
    verified.compared = true;
    verified.matches = CompareGateValues(value, verified.readBack);
    return verified;
}

int JudgeReadBack(const VerifiedWrite& verified, const GateValue& written, std::string& shown, std::string& words,
                  std::string& complaint) {
    std::string writtenText = FormatValue(written, ValueStyle::Plain);
    shown = writtenText;
    complaint.clear();
    if (verified.compared && verified.matches) {
        shown = FormatValue(verified.readBack, ValueStyle::Plain);
        words = "written and read back";
        return 0;
    }
    if (verified.compared) {
        complaint = "written " + writtenText + ", but read back " + FormatValue(verified.readBack, ValueStyle::Plain);
        return 1;
    }
    if (verified.read.result != 0) {
        complaint = "written " + writtenText + ", not verified: " + verified.note;
        return verified.read.result == 1 ? 1 : 2;
    }
    words = "written (" + verified.note + ")";
    return 0;
}

// Integers are compared in the element's width (0xFFFF written to an int16 gate reads back -1);
// floats by their bits, so that a NaN written reads back equal.
bool CompareGateValues(const GateValue& written, const GateValue& readBack) {
    if (written.isText || readBack.isText) return written.text == readBack.text;
    if (written.isReal || readBack.isReal) {
        if (written.reals.size() != readBack.reals.size()) return false;
        for (size_t k = 0; k < written.reals.size(); ++k)
            if (std::memcmp(&written.reals[k], &readBack.reals[k], sizeof(float)) != 0 &&
                written.reals[k] != readBack.reals[k])
                return false;
        return true;
    }
    if (written.integers.size() != readBack.integers.size()) return false;
    int32_t bits = readBack.bits > 0 && readBack.bits < 64 ? readBack.bits : 64;
    uint64_t mask = bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
    for (size_t k = 0; k < written.integers.size(); ++k)
        if ((static_cast<uint64_t>(written.integers[k]) & mask) != (static_cast<uint64_t>(readBack.integers[k]) & mask))
            return false;
    return true;
}
