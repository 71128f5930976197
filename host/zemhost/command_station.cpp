// zemhost warmstart and zemhost state: the connections to the stations.
#include <cstdio>
#include "host/zemhost/commands.h"
#include "host/zemhost/gate.h"
#include "host/zemhost/init_file_crs.h"
#include "host/zemhost/os_services.h"
#include "host/zemhost/record_fields.h"

namespace {
GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr);
GateOutcome ReadControlGate(DriverSession& session, const std::string& address, GateValue& value);
GateOutcome WriteControlGate(DriverSession& session, const std::string& address, int64_t word);
const char* NameProtocol(char protocol);
const char* NameFormat(char format);
std::string FormCommStateGate(int cr);
std::string ListCrs(const std::vector<DefinedCr>& crs);
}

int RunWarmStart(const HostOptions& options, int cr) {
    // The driver answers done for a CR it does not know (the card refuses the abort, which
    // only its log shows), so that a mistyped CR would look restarted.
    bool found = false;
    // Only the list decides whether the CR is let through; found merely picks the wording of the
    // refusal, a file without this CR or no file at all.
    std::vector<DefinedCr> defined = ReadDefinedCrs(options.instance, found);
    bool known = false;
    for (const DefinedCr& d : defined) known = known || d.cr == cr;
    if (!known) {
        Complain("warm start of CR " + std::to_string(cr) + ": refused: " +
                 (found ? FormInitFileName(options.instance) + " defines CRs " + ListCrs(defined)
                        : FormInitFileName(options.instance) + " not found, the driver's defaults are CRs 1, 2, 3"));
        return exitRefused;
    }
    DriverSession session;
    int status = exitDone;
    // OpenHost leaves the exit status in status when it fails, and the return comes before any
    // CloseHost.
    if (!OpenHost(options, session, true, status)) return status;
    WarmStartParams params{};
    params.stationCr = cr;
    // The clock starts after OpenHost, so the time printed is that of the driver call alone; a
    // monotonic clock keeps it right if the wall clock is set meanwhile.
    int64_t start = ReadMonotonicMillis();
    CallOutcome outcome = CallDriver(session, functionWarmStart, &params, "warm start of CR " + std::to_string(cr));
    int64_t elapsed = ReadMonotonicMillis() - start;
    if (outcome.result == 0) {
        // Tenths are cut, not rounded: 12380 ms gives 12380 / 1000 = 12 and 12380 / 100 % 10 = 3,
        // printed as 12.3 s.
        std::printf("warm start of CR %d done in %lld.%lld s\n", cr, static_cast<long long>(elapsed / 1000),
                    static_cast<long long>(elapsed / 100 % 10));
        std::fflush(stdout);
    } else {
        // Result 1 is worded as a refusal and any other nonzero result as an error; the driver's
        // last log line is added if there is one.
        Complain("warm start of CR " + std::to_string(cr) + ": " + (outcome.result == 1 ? "refused" : "error") +
                 (outcome.lastLine.empty() ? "" : ": " + outcome.lastLine));
    }
    status = ChooseExitStatus(outcome.result);
    CloseHost(session);
    return status;
}

// The driver's table counts every CR as up until it is refreshed from the card, which needs
// the board up: so the board is brought up first, then the auto-check gate refreshes the
// table, then each CR's comm-state gate shows its entry.
int RunState(const HostOptions& options, const std::vector<int>& requested, const ListOptions& list) {
    bool found = false;
    std::vector<DefinedCr> defined = ReadDefinedCrs(options.instance, found);
    std::vector<DefinedCr> crs;
    if (requested.empty()) {
        crs = defined;
    } else {
        for (int cr : requested) {
            // A requested CR that is not defined keeps zeros here and is still asked for its
            // state; letter 0 is what marks it as not defined in the output below. The order and
            // any repeats of the request are kept. If a CR is defined twice, the last definition
            // wins, as the loop does not stop at a match.
            DefinedCr entry{cr, 0, 0, 0};
            for (const DefinedCr& d : defined)
                if (d.cr == cr) entry = d;
            crs.push_back(entry);
        }
    }
    OutputTarget output;
    std::string why;
    // The output is opened before the host, so a target that cannot be opened ends the command
    // before the driver is involved. From here on each return has to close it.
    if (!OpenOutput(output, list.output, ReadWallClockMillis(), why)) {
        Complain(why);
        return exitError;
    }
    DriverSession session;
    int status = exitDone;
    if (!OpenHost(options, session, true, status)) {
        CloseOutput(output);
        return status;
    }
    // A file with an error reads in part here, while the driver took its defaults instead.
    if (session.onDefaults) {
        defined = ListDefaultCrs();
        if (requested.empty()) crs = defined;
        for (DefinedCr& entry : crs) {
            // Only the CR number survives. Without the reset to zeros, a CR that the file defines
            // but the defaults lack would keep the letter and protocol from a file the driver did
            // not use.
            entry = DefinedCr{entry.cr, 0, 0, 0};
            for (const DefinedCr& d : defined)
                if (d.cr == entry.cr) entry = d;
        }
    }

    // One CR is enough to bring the board up. It is taken from the defined CRs and not from crs,
    // which may hold requested numbers that have no letter to form an address with.
    GateOutcome outcome = BringBoardUp(session, defined.empty() ? DefinedCr{1, 'A', '7', 'N'} : defined.front());
    GateValue ignored;
    // The value is dropped, because the gate is read for the refresh it causes.
    if (outcome.result == 0) outcome = ReadControlGate(session, "$AUTOCHECKCOMMSTATE", ignored);
    bool refreshed = outcome.result == 0;
    // A failed refresh does not end the command: the entries are still listed, but marked as not
    // refreshed, and the exit status keeps the failure.
    if (!refreshed) {
        Complain("the states could not be refreshed from the card: " + outcome.reason);
        status = PickWorse(status, ChooseExitStatus(outcome.result));
    }

    FILE* out = output.file;
    if (list.format == ScanFormat::Table)
        std::fprintf(out, "%-4s %-6s %-8s %-8s %s\n", "CR", "LETTER", "PROTOCOL", "FORMAT", "STATE");
    if (list.format == ScanFormat::Csv) SetOutputHeader(output, "cr,letter,protocol,format,state,refreshed,defined\n");
    for (const DefinedCr& entry : crs) {
        // An interrupt is seen between two CRs. The rows already printed stay, and the loop is
        // left by break so that the session and the output are still closed.
        if (WasInterrupted()) {
            status = PickWorse(status, exitInterrupted);
            break;
        }
        GateValue value;
        outcome = ReadControlGate(session, FormCommStateGate(entry.cr), value);
        std::string state;
        if (outcome.result != 0) {
            // A CR whose gate fails takes the reason as its state, and the loop goes on to the
            // next one.
            state = std::string(outcome.result == 1 ? "refused: " : "error: ") + outcome.reason;
            status = PickWorse(status, ChooseExitStatus(outcome.result));
        } else {
            // A successful read that brought no integer counts as 0, so down. A word other than 0
            // and 1 is shown as its number, for example 2 as "2".
            int64_t up = value.integers.empty() ? 0 : value.integers[0];
            state = up == 1 ? "up" : up == 0 ? "down" : std::to_string(up);
        }
        std::string letter = entry.letter ? std::string(1, entry.letter) : "-";
        if (list.format == ScanFormat::Table) {
            // The table has no columns for these two facts, so they are added to the state; CSV
            // and JSON give them as fields of their own and keep the state bare. A failed read
            // gets neither note, as its state is already a reason.
            if (outcome.result == 0 && !refreshed) state += " (not refreshed)";
            if (outcome.result == 0 && !entry.letter) state += " (not defined in " + FormInitFileName(options.instance) + ")";
            std::fprintf(out, "%-4d %-6s %-8s %-8s %s\n", entry.cr, letter.c_str(), NameProtocol(entry.protocol),
                         NameFormat(entry.format), state.c_str());
        } else if (list.format == ScanFormat::Csv) {
            // The state may hold a reason from the driver with commas in it, so it is quoted. A CR
            // that is not defined has an empty letter here, null in JSON and "-" in the table.
            std::fprintf(out, "%d,%s,%s,%s,%s,%s,%s\n", entry.cr, entry.letter ? letter.c_str() : "",
                         NameProtocol(entry.protocol), NameFormat(entry.format), QuoteCsvField(state).c_str(),
                         refreshed ? "true" : "false", entry.letter ? "true" : "false");
        } else {
            std::fprintf(out, "{\"cr\":%d,\"letter\":%s,\"protocol\":\"%s\",\"format\":\"%s\",\"state\":%s,"
                         "\"refreshed\":%s,\"defined\":%s}\n",
                         entry.cr, entry.letter ? QuoteText(letter).c_str() : "null", NameProtocol(entry.protocol),
                         NameFormat(entry.format), QuoteText(state).c_str(), refreshed ? "true" : "false",
                         entry.letter ? "true" : "false");
        }
    }
    std::fflush(out);
    CloseHost(session);
    CloseOutput(output);
    return status;
}

namespace {
// A read of a card gate brings the board up first and then, with its CR marked down, returns
// without sending anything; marking the CR down is the driver's table alone, and the
// refresh that follows rewrites it from the card. So no station sees a request.
GateOutcome BringBoardUp(DriverSession& session, const DefinedCr& cr) {
    std::string stateGate = FormCommStateGate(cr.cr);
    GateOutcome outcome = WriteControlGate(session, stateGate, 0);
    // Without the mark the read below must not run: with the CR still up, it could send a request
    // to the station.
    if (outcome.result != 0) return outcome;
    Gate gate;
    std::string why;
    // The CR's letter leads the address, so the read goes through the very CR that was just marked
    // down.
    ParseGateArg(std::string(1, cr.letter) + "300000", gate.arg, why);
    outcome = SetUpGate(session, gate);
    if (outcome.result == 0) {
        GateValue value;
        outcome = ReadGate(session, gate, value);
        // Refused is the marked-down CR, as intended; an error is a failed bring-up.
        if (outcome.result == 1) outcome = GateOutcome{};
    }
    // Only a failure puts the mark back. After success the CR stays down in the table until the
    // caller reads the auto-check gate, so that read has to follow. The result of this write is
    // dropped, to report the failure that came first.
    if (outcome.result != 0) WriteControlGate(session, stateGate, 1);
    return outcome;
}

// Sets up and reads one gate in a single step. If the setup fails, its outcome is returned and
// value stays as the caller passed it.
GateOutcome ReadControlGate(DriverSession& session, const std::string& address, GateValue& value) {
    Gate gate;
    std::string why;
    ParseGateArg(address, gate.arg, why);
    GateOutcome outcome = SetUpGate(session, gate);
    if (outcome.result == 0) outcome = ReadGate(session, gate, value);
    return outcome;
}

// The counterpart of ReadControlGate for a single word; nothing is written if the setup fails.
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

// Any other character gives "-", among them the 0 of a CR that is not defined; NameFormat does the
// same.
const char* NameProtocol(char protocol) {
    return protocol == '7' ? "FMS" : protocol == '2' ? "FDL" : "-";
}

const char* NameFormat(char format) {
    return format == 'N' ? "plain" : format == 'P' ? "Philips" : format == 'S' ? "Siemens" : "-";
}

// An empty list gives "none", so the refusal in RunWarmStart still reads as a sentence; CRs 1 and
// 4 give "1, 4".
std::string ListCrs(const std::vector<DefinedCr>& crs) {
    std::string text;
    for (const DefinedCr& d : crs) text += (text.empty() ? "" : ", ") + std::to_string(d.cr);
    return text.empty() ? "none" : text;
}

std::string FormCommStateGate(int cr) {
    char text[24];
    // One digit is padded to two: CR 3 gives $03commstate. The longest int takes 11 characters,
    // which makes 21 with the fixed text and fits the buffer.
    std::snprintf(text, sizeof text, "$%02dcommstate", cr);
    return text;
}
}
