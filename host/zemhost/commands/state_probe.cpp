// Probing the CRs: bring-up, the card's table, then one read per CR the card counts up.
#include "host/zemhost/commands/state_probe.h"
#include <cstdio>
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/platform/interrupt_flag.h"

namespace {
GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr);
GateOutcome ReadControlGate(DriverSession& session, const std::string& address, GateValue& value);
GateOutcome WriteControlGate(DriverSession& session, const std::string& address, int64_t word);
void ProbeStation(DriverSession& session, const std::string& gateText, CrProbe& probe);
bool StationAnswered(const std::string& reason);
std::string FormCommStateGate(int cr);
}  // namespace

std::vector<CrProbe> ProbeCrs(DriverSession& session, const std::vector<DefinedCr>& defined,
                              const std::vector<DefinedCr>& crs, const std::map<int, std::string>& probeGates,
                              std::string& boardFailure) {
    std::vector<CrProbe> probes;
    for (const DefinedCr& cr : crs) probes.push_back(CrProbe{cr, CrState::Unknown, ""});
    GateOutcome outcome = BringBoardUp(session, defined.empty() ? DefinedCr{1, 'A', '7', 'N'} : defined.front());
    GateValue ignored;
    if (outcome.result == 0) outcome = ReadControlGate(session, "$AUTOCHECKCOMMSTATE", ignored);
    if (outcome.result != 0) {
        boardFailure = outcome.reason;
        for (CrProbe& probe : probes) probe.detail = outcome.reason;
        return probes;
    }
    boardFailure.clear();
    for (CrProbe& probe : probes) {
        if (WasInterrupted()) break;
        GateValue value;
        outcome = ReadControlGate(session, FormCommStateGate(probe.cr.cr), value);
        if (outcome.result != 0) {
            probe.detail = outcome.reason;
            continue;
        }
        if (value.integers.empty() || value.integers[0] != 1) {
            probe.state = CrState::Down;
            probe.detail = "the card shows its connection closed";
            continue;
        }
        probe.state = CrState::Up;
        auto given = probeGates.find(probe.cr.cr);
        if (given != probeGates.end()) {
            ProbeStation(session, given->second, probe);
        } else if (probe.cr.letter) {
            ProbeStation(session, std::string(1, probe.cr.letter) + "300000", probe);
        }
    }
    return probes;
}

std::string NameCrState(CrState state) {
    switch (state) {
    case CrState::Up: return "up";
    case CrState::Down: return "down";
    case CrState::NotAnswering: return "not answering";
    default: return "unknown (card not open)";
    }
}

int ChooseStateStatus(const std::vector<CrProbe>& probes) {
    int status = exitDone;
    for (const CrProbe& probe : probes)
        status = PickWorse(status, probe.state == CrState::Up ? exitDone
                                   : probe.state == CrState::Unknown ? exitError : exitRefused);
    return status;
}

namespace {
// A read of a card gate brings the board up first and then, with its CR marked down, returns
// without sending anything; marking the CR down is the driver's table alone, and the
// refresh that follows rewrites it from the card. So no station sees a request.
GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr) {
    std::string stateGate = FormCommStateGate(cr.cr);
    GateOutcome outcome = WriteControlGate(session, stateGate, 0);
    if (outcome.result != 0) return outcome;
    Gate gate;
    std::string why;
    ParseGateArg(std::string(1, cr.letter) + "300000", gate.arg, why);
    outcome = SetUpGate(session, gate);
    if (outcome.result == 0) {
        GateValue value;
        outcome = ReadGate(session, gate, value);
        // Refused is the marked-down CR, as intended; an error is a failed bring-up.
        if (outcome.result == 1) outcome = GateOutcome{};
    }
    if (outcome.result != 0) WriteControlGate(session, stateGate, 1);
    return outcome;
}

GateOutcome ReadControlGate(DriverSession& session, const std::string& address, GateValue& value) {
    Gate gate;
    std::string why;
    ParseGateArg(address, gate.arg, why);
    GateOutcome outcome = SetUpGate(session, gate);
    if (outcome.result == 0) outcome = ReadGate(session, gate, value);
    return outcome;
}

GateOutcome WriteControlGate(DriverSession& session, const std::string& address, int64_t word) {
    Gate gate;
    std::string why;
    ParseGateArg(address, gate.arg, why);
    GateOutcome outcome = SetUpGate(session, gate);
    GateValue value;
    value.integers.push_back(word);
    if (outcome.result == 0) outcome = WriteGate(session, gate, value);
    return outcome;
}

// Any reply of the station, a refusal of the object included, shows that it answers; no reply,
// or a connection the card could not set up, shows that it does not.
void ProbeStation(DriverSession& session, const std::string& gateText, CrProbe& probe) {
    Gate gate;
    std::string why;
    if (!ParseGateArg(gateText, gate.arg, why)) return;
    GateOutcome outcome = SetUpGate(session, gate);
    if (outcome.result != 0) return;   // the gate itself is not usable: nothing learnt
    GateValue value;
    outcome = ReadGate(session, gate, value);
    if (outcome.result == 0 || StationAnswered(outcome.reason)) return;
    probe.state = CrState::NotAnswering;
    probe.detail = "a read of " + gateText + " failed: " + outcome.reason;
}

bool StationAnswered(const std::string& reason) { return reason.rfind("the station refused: ", 0) == 0; }

std::string FormCommStateGate(int cr) {
    char text[24];
    std::snprintf(text, sizeof text, "$%02dcommstate", cr);
    return text;
}
}  // namespace
