// A gate set up with the driver (SingleParse or BlockParse) and exchanged with its station
// (SingleRead/SingleWrite, BlockRead/BlockWrite).
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/driver_session.h"
#include "host/zemhost/gate_arg.h"
#include "host/zemhost/gate_value.h"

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
};

GateOutcome SetUpGate(DriverSession& session, Gate& gate);
GateOutcome ReadGate(DriverSession& session, const Gate& gate, GateValue& value);
GateOutcome WriteGate(DriverSession& session, const Gate& gate, const GateValue& value);
