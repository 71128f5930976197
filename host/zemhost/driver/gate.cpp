// Setting up and exchanging one gate.
#include "host/zemhost/driver/gate.h"
#include <cstdio>
#include "include/codes.h"
#include "host/zemhost/driver/failure_reason.h"

namespace {
// The driver's notice after each failed read attempt; the attempt's own cause comes before it.
constexpr char retryNotice[] = "RarUR> Fail to send req retry ";

GateOutcome JudgeCall(const DriverSession& session, const CallOutcome& call, int cr);
GateOutcome JudgeExchange(DriverSession& session, const CallOutcome& call, const Gate& gate);
std::string ExplainSilentRefusal(DriverSession& session, const Gate& gate);
GateRecord::ExchangeView BuildExchangeView(const Gate& gate, std::vector<unsigned char>& buffer);
}

GateOutcome SetUpGate(DriverSession& session, Gate& gate) {
    gate.ready = false;
    gate.parsed = GateRecord::ParseView{};
    gate.parsed.addressText = gate.arg.address.c_str();
    gate.parsed.hostType = ChooseHostType(gate.arg.type);
    gate.parsed.blockSize = gate.arg.count;
    gate.parsed.bit = -1;
    int32_t function = gate.arg.isBlock ? functionBlockParse : functionSingleParse;
    GateOutcome outcome = JudgeCall(session, CallDriver(session, function, &gate.parsed, "set up " + gate.arg.text), -1);
    if (outcome.result != 0) return outcome;
    int32_t memtype = gate.parsed.memtype;
    bool hasBit = gate.parsed.bit != -1;
    std::string why;
    if (gate.arg.typeGiven && !CheckTypeFitsMemtype(gate.arg.type, memtype, hasBit, why)) return {resultRefused, why};
    gate.shape.memtype = memtype;
    gate.shape.bit = gate.parsed.bit;
    gate.shape.isBlock = gate.arg.isBlock;
    gate.shape.count = gate.arg.count;
    gate.shape.stringLength = static_cast<int32_t>(ObjLength(gate.parsed.objAddr));
    gate.shape.type = gate.arg.typeGiven ? gate.arg.type : ChooseTypeForMemtype(memtype, hasBit);
    if (!CheckViewFitsType(gate.arg.view, gate.shape.type, why)) return {resultRefused, why};
    gate.ready = true;
    return outcome;
}

GateOutcome ReadGate(DriverSession& session, const Gate& gate, GateValue& value) {
    std::vector<unsigned char> buffer(CountBufferBytes(gate.shape), 0);
    GateRecord::ExchangeView view = BuildExchangeView(gate, buffer);
    int32_t function = gate.arg.isBlock ? functionBlockRead : functionSingleRead;
    GateOutcome outcome = JudgeExchange(session, CallDriver(session, function, &view, "read " + gate.arg.text), gate);
    if (outcome.result == 0) {
        value = ReadBuffer(gate.shape, buffer);
        value.view = gate.arg.view;
    }
    return outcome;
}

GateOutcome WriteGate(DriverSession& session, const Gate& gate, const GateValue& value) {
    std::vector<unsigned char> buffer(CountBufferBytes(gate.shape), 0);
    FillBuffer(gate.shape, value, buffer);
    GateRecord::ExchangeView view = BuildExchangeView(gate, buffer);
    int32_t function = gate.arg.isBlock ? functionBlockWrite : functionSingleWrite;
    return JudgeExchange(session, CallDriver(session, function, &view, "write " + gate.arg.text), gate);
}

namespace {
GateOutcome JudgeCall(const DriverSession& session, const CallOutcome& call, int cr) {
    GateOutcome outcome;
    outcome.result = call.result;
    outcome.elapsedMs = call.elapsedMs;
    outcome.elapsedMicros = call.elapsedMicros;
    outcome.logged = !call.lines.empty();
    for (const std::string& line : call.lines) {
        outcome.retries += line.rfind(retryNotice, 0) == 0 ? 1 : 0;
        outcome.broughtUp = outcome.broughtUp || line.rfind("RARUR> Board Information for card Number ", 0) == 0;
    }
    if (call.result == 0) return outcome;
    outcome.reason = ExplainFailure(call.lines, call.result, cr, session.timeoutMs);
    // A refused object-name gate: the lookup's own fault comes first in the log.
    for (const std::string& line : call.lines)
        if (line.rfind("RARUR> Parse() obj '", 0) == 0 && outcome.reason.rfind(line, 0) != 0)
            outcome.reason = "the name lookup failed: " + outcome.reason;
    return outcome;
}

GateOutcome JudgeExchange(DriverSession& session, const CallOutcome& call, const Gate& gate) {
    int cr = gate.parsed.cr;
    GateOutcome outcome = JudgeCall(session, call, cr >= 0 && cr < 255 ? cr : -1);
    // The last retry stands for the failed attempt itself, not for one more.
    if (outcome.retries > 0 && call.result != 0) --outcome.retries;
    if (call.result == resultRefused && call.lines.empty() && cr >= 0 && cr < 255) {
        std::string why = ExplainSilentRefusal(session, gate);
        if (!why.empty()) outcome.reason = why;
    }
    return outcome;
}

// The driver refuses a gate of a CR that its table marks down without a word; the CR's
// comm-state gate tells whether that was it.
std::string ExplainSilentRefusal(DriverSession& session, const Gate& gate) {
    int cr = gate.parsed.cr;
    char address[24];
    std::snprintf(address, sizeof address, "$%02dcommstate", cr);
    Gate state;
    std::string why;
    if (!ParseGateArg(address, state.arg, why) || SetUpGate(session, state).result != 0) return "";
    GateValue value;
    if (ReadGate(session, state, value).result != 0 || value.integers.empty() || value.integers[0] != 0) return "";
    return "CR " + std::to_string(cr) + " is marked down in the driver's table (the auto-check found it down, or " +
           address + " was set to 0), so no request was sent; 'warmstart " + std::to_string(cr) +
           "' reconnects it, writing " + address + "=1 lets it be tried again";
}

GateRecord::ExchangeView BuildExchangeView(const Gate& gate, std::vector<unsigned char>& buffer) {
    GateRecord::ExchangeView view{};
    view.cr = gate.parsed.cr;
    view.memtype = gate.parsed.memtype;
    view.objAddr = gate.parsed.objAddr;
    view.bit = gate.parsed.bit;
    view.count = gate.arg.isBlock ? gate.arg.count : 1;
    view.value = buffer.data();
    return view;
}
}
