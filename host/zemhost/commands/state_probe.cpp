// Probing the CRs: bring-up, then one exchange per CR.
#include "host/zemhost/commands/state_probe.h"
#include <cstdio>
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/platform/interrupt_flag.h"

namespace {
// The name looked up: any name does, since the refusal of an unknown one is the station's.
constexpr char probeName[] = "ZEMHOST_PROBE";

enum class Heard { Answered, ConnectionDown, NoAnswer, NoExchange };

GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr);
void LookUpName(DriverSession& session, CrProbe& probe);
void ReadProbeGate(DriverSession& session, const std::string& gateText, CrProbe& probe);
bool ReadCardTable(DriverSession& session, CrProbe& probe, ProbeReport& report);
void NoteMarkedDown(DriverSession& session, CrProbe& probe);
Heard JudgeLines(const std::vector<std::string>& lines, int32_t result);
std::vector<std::string> CollectOutcomeLines(DriverSession& session, Gate& gate, bool read, GateOutcome& outcome);
GateOutcome ReadControlGate(DriverSession& session, const std::string& address, GateValue& value);
GateOutcome WriteControlGate(DriverSession& session, const std::string& address, int64_t word);
bool Contains(const std::vector<std::string>& lines, const char* text);
std::string FormCommStateGate(int cr);
}   // namespace

std::vector<CrProbe> ProbeCrs(DriverSession& session, const std::vector<DefinedCr>& defined,
                              const std::vector<DefinedCr>& crs, const std::map<int, std::string>& probeGates,
                              ProbeReport& report) {
    std::vector<CrProbe> probes;
    for (const DefinedCr& cr : crs) probes.push_back(CrProbe{cr, CrState::Unknown, ""});
    GateOutcome outcome = BringBoardUp(session, defined.empty() ? DefinedCr{1, 'A', '7', 'N'} : defined.front());
    if (outcome.result != 0) {
        report.boardFailure = outcome.reason;
        for (CrProbe& probe : probes) probe.detail = outcome.reason;
        return probes;
    }
    report.boardFailure.clear();
    // A healthy plant's probes log refusals of the unknown name: not faults to show.
    HoldDriverLog(!AreDriverLinesShown());
    for (CrProbe& probe : probes) {
        if (WasInterrupted()) break;
        auto given = probeGates.find(probe.cr.cr);
        if (given != probeGates.end()) {
            ReadProbeGate(session, given->second, probe);
        } else if (probe.cr.letter) {
            LookUpName(session, probe);
        }
        if (probe.state == CrState::Unknown && !ReadCardTable(session, probe, report)) break;
        if (probe.state == CrState::Up) NoteMarkedDown(session, probe);
    }
    HoldDriverLog(false);
    return probes;
}

std::string NameCrState(CrState state) {
    switch (state) {
    case CrState::Up:
        return "up";
    case CrState::Down:
        return "down";
    case CrState::NotAnswering:
        return "not answering";
    default:
        return "unknown (card not open)";
    }
}

int ChooseStateStatus(const std::vector<CrProbe>& probes) {
    int status = exitDone;
    for (const CrProbe& probe : probes)
        status = PickWorse(status, probe.state == CrState::Up        ? exitDone
                                   : probe.state == CrState::Unknown ? exitError
                                                                     : exitRefused);
    return status;
}

namespace {
// A read of a card gate brings the board up first and then, with its CR marked down, returns
// without sending anything; marking the CR down is the driver's table alone, and the entry is
// given its value back afterwards. So no station sees a request.
GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr) {
    std::string stateGate = FormCommStateGate(cr.cr);
    GateValue before;
    GateOutcome outcome = ReadControlGate(session, stateGate, before);
    if (outcome.result != 0) return outcome;
    int64_t previous = before.integers.empty() ? 1 : before.integers[0];
    outcome = WriteControlGate(session, stateGate, 0);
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
    WriteControlGate(session, stateGate, previous);
    return outcome;
}

void LookUpName(DriverSession& session, CrProbe& probe) {
    Gate gate;
    std::string why;
    if (!ParseGateArg(std::string(1, probe.cr.letter) + "O00_" + probeName + ":uint16", gate.arg, why)) return;
    GateOutcome outcome;
    std::vector<std::string> lines = CollectOutcomeLines(session, gate, false, outcome);
    const std::string said = "the name lookup failed: ";
    if (outcome.reason.rfind(said, 0) == 0) outcome.reason.erase(0, said.size());
    switch (JudgeLines(lines, outcome.result)) {
    case Heard::Answered:
        probe.state = CrState::Up;
        return;
    case Heard::ConnectionDown:
        probe.state = CrState::Down;
        probe.detail = Contains(lines, "ErrCode = 2") ? "the card shows its connection closed" : outcome.reason;
        return;
    case Heard::NoAnswer:
        probe.state = CrState::NotAnswering;
        probe.detail = "a name lookup on CR " + std::to_string(probe.cr.cr) + " failed: " + outcome.reason;
        return;
    case Heard::NoExchange:
        return;   // the driver sent nothing (a bias on the letter): the card's table tells
    }
}

// Any reply of the station, a refusal of the object included, shows that it answers; no reply,
// or a connection the card could not set up, shows that it does not.
void ReadProbeGate(DriverSession& session, const std::string& gateText, CrProbe& probe) {
    Gate gate;
    std::string why;
    if (!ParseGateArg(gateText, gate.arg, why)) return;
    GateOutcome outcome;
    std::vector<std::string> lines = CollectOutcomeLines(session, gate, true, outcome);
    Heard heard = JudgeLines(lines, outcome.result);
    if (heard == Heard::NoExchange) return;
    probe.state = heard == Heard::Answered         ? CrState::Up
                  : heard == Heard::ConnectionDown ? CrState::Down
                                                   : CrState::NotAnswering;
    if (probe.state != CrState::Up) probe.detail = "a read of " + gateText + " failed: " + outcome.reason;
}

// The card's own table, through the auto-check gate (which makes the driver's later warm
// starts look at the table too, so it is asked only when nothing else can tell).
bool ReadCardTable(DriverSession& session, CrProbe& probe, ProbeReport& report) {
    GateValue ignored;
    GateOutcome outcome = ReadControlGate(session, "$AUTOCHECKCOMMSTATE", ignored);
    report.askedCardTable = true;
    GateValue value;
    if (outcome.result == 0) outcome = ReadControlGate(session, FormCommStateGate(probe.cr.cr), value);
    if (outcome.result != 0) {
        probe.detail = outcome.reason;
        return false;
    }
    bool up = !value.integers.empty() && value.integers[0] == 1;
    probe.state = up ? CrState::Up : CrState::Down;
    if (!up) probe.detail = "the card shows its connection closed";
    return true;
}

// The station answers, but the driver's table may still hold the CR down (a comm-state gate
// written 0), and then every read of it is refused without a request.
void NoteMarkedDown(DriverSession& session, CrProbe& probe) {
    std::string stateGate = FormCommStateGate(probe.cr.cr);
    GateValue value;
    if (ReadControlGate(session, stateGate, value).result != 0 || value.integers.empty() || value.integers[0] != 0)
        return;
    probe.state = CrState::Down;
    probe.detail = "the station answers, but the driver's table marks CR " + std::to_string(probe.cr.cr) +
                   " down, so its gates are refused; 'warmstart " + std::to_string(probe.cr.cr) + "' or writing " +
                   stateGate + "=1 brings it back";
}

Heard JudgeLines(const std::vector<std::string>& lines, int32_t result) {
    // A name found (whatever the driver then makes of its type) or refused is the station's answer.
    if (result == 0 || Contains(lines, "(ALI_REMOTE_ERROR)") || Contains(lines, "' = Idx ")) return Heard::Answered;
    if (Contains(lines, "(ALI_CNT_ERROR)") || Contains(lines, "(ALI_CNT_ABORT)")) return Heard::ConnectionDown;
    if (Contains(lines, "DevGetMsg failed") || Contains(lines, "DevPutMsg") ||
        Contains(lines, "Error in send request") || Contains(lines, "Reply ID from CIF"))
        return Heard::NoAnswer;
    return Heard::NoExchange;
}

// Sets the gate up (and reads it when asked), giving the driver's lines of both calls.
std::vector<std::string> CollectOutcomeLines(DriverSession& session, Gate& gate, bool read, GateOutcome& outcome) {
    uint64_t mark = MarkDriverLog();
    outcome = SetUpGate(session, gate);
    if (outcome.result == 0 && read) {
        GateValue value;
        outcome = ReadGate(session, gate, value);
    }
    return CollectDriverLinesSince(mark);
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

bool Contains(const std::vector<std::string>& lines, const char* text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

std::string FormCommStateGate(int cr) {
    char text[24];
    std::snprintf(text, sizeof text, "$%02dcommstate", cr);
    return text;
}
}   // namespace
