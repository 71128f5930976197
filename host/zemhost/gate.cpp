// Setting up and exchanging one gate.
#include "host/zemhost/gate.h"
#include "include/codes.h"

namespace {
// The driver's notice after each failed read attempt; the attempt's own cause comes before it.
constexpr char retryNotice[] = "RarUR> Fail to send req retry ";

GateOutcome JudgeCall(const CallOutcome& call);
GateOutcome JudgeExchange(const CallOutcome& call);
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
    GateOutcome outcome = JudgeCall(CallDriver(session, function, &gate.parsed, "set up " + gate.arg.text));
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
    gate.ready = true;
    return outcome;
}

GateOutcome ReadGate(DriverSession& session, const Gate& gate, GateValue& value) {
    std::vector<unsigned char> buffer(CountBufferBytes(gate.shape), 0);
    GateRecord::ExchangeView view = BuildExchangeView(gate, buffer);
    int32_t function = gate.arg.isBlock ? functionBlockRead : functionSingleRead;
    GateOutcome outcome = JudgeExchange(CallDriver(session, function, &view, "read " + gate.arg.text));
    if (outcome.result == 0) value = ReadBuffer(gate.shape, buffer);
    return outcome;
}

GateOutcome WriteGate(DriverSession& session, const Gate& gate, const GateValue& value) {
    std::vector<unsigned char> buffer(CountBufferBytes(gate.shape), 0);
    FillBuffer(gate.shape, value, buffer);
    GateRecord::ExchangeView view = BuildExchangeView(gate, buffer);
    int32_t function = gate.arg.isBlock ? functionBlockWrite : functionSingleWrite;
    return JudgeExchange(CallDriver(session, function, &view, "write " + gate.arg.text));
}

namespace {
GateOutcome JudgeCall(const CallOutcome& call) {
    GateOutcome outcome{call.result, call.lastLine};
    if (call.result != 0 && outcome.reason.empty())
        outcome.reason = call.result == resultRefused ? "refused by the driver, without a message"
                                                      : "failed in the driver, without a message";
    return outcome;
}

// A read that failed every attempt ends on a retry notice, which says nothing of the cause:
// the reason is then the first line of the last attempt, with the number of attempts.
GateOutcome JudgeExchange(const CallOutcome& call) {
    GateOutcome outcome = JudgeCall(call);
    if (call.result == 0 || call.lastLine.rfind(retryNotice, 0) != 0) return outcome;
    const std::vector<std::string>& lines = call.lines;
    size_t attempts = 0, lastAttemptStart = 0;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i].rfind(retryNotice, 0) == 0) {
            ++attempts;
            lastAttemptStart = i + 1;
        }
    }
    ++attempts;
    if (lastAttemptStart + 1 < lines.size() && lines[lastAttemptStart].rfind(retryNotice, 0) != 0)
        outcome.reason = lines[lastAttemptStart] + " (" + std::to_string(attempts) + " attempts)";
    return outcome;
}

// The view holds a bare pointer to the buffer's data, so the buffer must outlive the call and must
// not be resized in between.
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
