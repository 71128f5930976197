// zemhost warmstart and zemhost state: the connections to the stations.
#include <cstdio>
#include "host/zemhost/commands.h"
#include "host/zemhost/gate.h"
#include "host/zemhost/init_file_crs.h"
#include "host/zemhost/os_services.h"

namespace {
const char* ProtocolName(char protocol);
const char* FormatName(char format);
std::string CommStateGate(int cr);
}

int RunWarmStart(const HostOptions& options, int cr) {
    DriverSession session;
    int status = exitDone;
    if (!OpenHost(options, session, true, status)) return status;
    WarmStartParams params{};
    params.stationCr = cr;
    int64_t start = MonotonicMillis();
    CallOutcome outcome = CallDriver(session, functionWarmStart, &params, "warm start of CR " + std::to_string(cr));
    int64_t elapsed = MonotonicMillis() - start;
    if (outcome.result == 0) {
        std::printf("warm start of CR %d done in %lld.%lld s\n", cr, static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed / 100 % 10));
        std::fflush(stdout);
    } else {
        Complain("warm start of CR " + std::to_string(cr) + ": " + (outcome.result == 1 ? "refused" : "error") +
                 (outcome.lastLine.empty() ? "" : ": " + outcome.lastLine));
    }
    status = StatusOf(outcome.result);
    CloseHost(session);
    return status;
}

// The driver's table counts every CR as up until it is refreshed from the card, so the
// auto-check gate is read first; then each CR's comm-state gate shows its entry.
int RunState(const HostOptions& options, const std::vector<int>& requested) {
    bool found = false;
    std::vector<DefinedCr> defined = ReadDefinedCrs(options.instance, found);
    std::vector<DefinedCr> crs;
    if (requested.empty()) {
        crs = defined;
        if (!found) Complain(InitFileName(options.instance) + " not found; showing the driver's default CRs 1 to 3");
    } else {
        for (int cr : requested) {
            DefinedCr entry{cr, 0, 0, 0};
            for (const DefinedCr& d : defined)
                if (d.cr == cr) entry = d;
            crs.push_back(entry);
        }
    }
    DriverSession session;
    int status = exitDone;
    if (!OpenHost(options, session, true, status)) return status;

    Gate refresh;
    std::string why;
    ParseGateSpec("$AUTOCHECKCOMMSTATE", refresh.spec, why);
    GateOutcome outcome = SetUpGate(session, refresh);
    GateValue ignored;
    if (outcome.result == 0) outcome = ReadGate(session, refresh, ignored);
    bool refreshed = outcome.result == 0;
    if (!refreshed) {
        Complain("the states could not be refreshed from the card: " + outcome.reason);
        status = Worse(status, StatusOf(outcome.result));
    }

    std::printf("%-4s %-6s %-8s %-8s %s\n", "CR", "LETTER", "PROTOCOL", "FORMAT", "STATE");
    for (const DefinedCr& entry : crs) {
        if (Interrupted()) {
            status = Worse(status, exitInterrupted);
            break;
        }
        Gate gate;
        ParseGateSpec(CommStateGate(entry.cr), gate.spec, why);
        GateValue value;
        outcome = SetUpGate(session, gate);
        if (outcome.result == 0) outcome = ReadGate(session, gate, value);
        std::string state;
        if (outcome.result != 0) {
            state = std::string(outcome.result == 1 ? "refused: " : "error: ") + outcome.reason;
            status = Worse(status, StatusOf(outcome.result));
        } else {
            int64_t up = value.integers.empty() ? 0 : value.integers[0];
            state = up == 1 ? "up" : up == 0 ? "down" : std::to_string(up);
            if (!refreshed) state += " (not refreshed)";
        }
        std::string letter = entry.letter ? std::string(1, entry.letter) : "-";
        std::printf("%-4d %-6s %-8s %-8s %s\n", entry.cr, letter.c_str(), ProtocolName(entry.protocol),
                    FormatName(entry.format), state.c_str());
    }
    std::fflush(stdout);
    CloseHost(session);
    return status;
}

namespace {
const char* ProtocolName(char protocol) {
    return protocol == '7' ? "FMS" : protocol == '2' ? "FDL" : "-";
}

const char* FormatName(char format) {
    return format == 'N' ? "plain" : format == 'P' ? "Philips" : format == 'S' ? "Siemens" : "-";
}

std::string CommStateGate(int cr) {
    char text[24];
    std::snprintf(text, sizeof text, "$%02dcommstate", cr);
    return text;
}
}
