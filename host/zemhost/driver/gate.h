// A gate set up with the driver (SingleParse or BlockParse) and exchanged with its station
// (SingleRead/SingleWrite, BlockRead/BlockWrite).
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/driver/driver_session.h"
#include "host/zemhost/driver/gate_arg.h"
#include "host/zemhost/driver/gate_value.h"

struct Gate {
    GateArg arg;
    GateRecord::ParseView parsed{};
    GateShape shape;
    bool ready = false;
};

// The outcome of one operation on a gate: the driver's result code, or a refusal of
// zemhost's own (result 1), and the reason in either case.
struct GateOutcome {
    int32_t result = 0;
    std::string reason;
    // How the exchange went, for the statistics: its time, the driver's retries, and whether
    // the driver logged anything at all (a long call without a line waited for the mutex).
    int64_t elapsedMs = 0;
    int64_t elapsedMicros = 0;
    int retries = 0;
    bool logged = false;
    bool broughtUp = false;   // the call brought the board up first (its five-second pause)
};

GateOutcome SetUpGate(DriverSession& session, Gate& gate);
GateOutcome ReadGate(DriverSession& session, const Gate& gate, GateValue& value);
GateOutcome WriteGate(DriverSession& session, const Gate& gate, const GateValue& value);
