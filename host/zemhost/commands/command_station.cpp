// zemhost warmstart and zemhost state: the connections to the stations.
#include <cstdio>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/failure_reason.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/commands/state_probe.h"
#include <map>
#include "host/zemhost/driver/defined_crs.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/record_fields.h"

namespace {
const char* NameProtocol(char protocol);
const char* NameFormat(char format);
std::string ListCrs(const std::vector<DefinedCr>& crs);
std::string FormatSeconds(int64_t ms);
}

int RunWarmStart(const HostOptions& options, int cr) {
    if (!CheckWarmStartCr(options.instance, cr)) return exitRefused;
    DriverSession session;
    int status = exitDone;
    if (!OpenHost(options, session, true, status)) return status;
    status = WarmStartInSession(session, options.instance, cr);
    CloseHost(session);
    return status;
}

// The driver answers done for a CR it does not know (the card refuses the abort, which only
// its log shows), so that a mistyped CR would look restarted.
bool CheckWarmStartCr(int instance, int cr) {
    bool found = false;
    std::vector<DefinedCr> defined = ReadDefinedCrs(instance, found);
    for (const DefinedCr& d : defined)
        if (d.cr == cr) return true;
    Complain("warm start of CR " + std::to_string(cr) + ": refused: " +
             (found ? FormInitFileName(instance) + " defines CRs " + ListCrs(defined)
                    : FormInitFileName(instance) + " not found, the driver's defaults are CRs 1, 2, 3"));
    return false;
}

// The output is opened first, so that a file that cannot be written costs no start.
int RunState(const HostOptions& options, const std::vector<int>& requested, const std::vector<std::string>& probes,
             const ListOptions& list) {
    OutputTarget output;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, list.output, output, session, true, status)) return status;
    status = StateInSession(session, options.instance, requested, probes, output, list.format, nullptr);
    CloseHost(session);
    return FinishOutput(output, status);
}

// The warm start as the driver does it, then the CR's state afresh: the driver's done says
// only that the abort went out, not that the station came back.
int WarmStartInSession(DriverSession& session, int instance, int cr) {
    WarmStartParams params{};
    params.stationCr = cr;
    CallOutcome outcome = CallDriver(session, functionWarmStart, &params, "warm start of CR " + std::to_string(cr));
    std::string took = FormatSeconds(outcome.elapsedMs);
    if (outcome.result != 0) {
        Complain("warm start of CR " + std::to_string(cr) + ": " + (outcome.result == 1 ? "refused: " : "error: ") +
                 ExplainFailure(outcome.lines, outcome.result, cr, session.timeoutMs));
        return ChooseExitStatus(outcome.result);
    }
    bool found = false;
    std::vector<DefinedCr> defined = ReadDefinedCrs(instance, found);
    if (session.onDefaults) defined = ListDefaultCrs();
    DefinedCr entry{cr, 0, 0, 0};
    for (const DefinedCr& d : defined)
        if (d.cr == cr) entry = d;
    ProbeReport report;
    std::vector<CrProbe> probes = ProbeCrs(session, defined, {entry}, {}, report);
    const CrProbe& probe = probes.front();
    std::printf("warm start of CR %d done in %s; CR %d is %s%s\n", cr, took.c_str(), cr,
                probe.state == CrState::Up ? "up" : ("still " + NameCrState(probe.state)).c_str(),
                probe.detail.empty() ? "" : (": " + probe.detail).c_str());
    std::fflush(stdout);
    return ChooseStateStatus(probes);
}

// Each CR probed afresh (see state_probe.h); the status says whether all of them are up. In
// the records state is the word alone and reason why it is not up; refreshed says whether the
// card's table could be read at all.
int StateInSession(DriverSession& session, int instance, const std::vector<int>& requested,
                   const std::vector<std::string>& probeTexts, OutputTarget& output, ScanFormat format,
                   bool* askedCardTable) {
    bool found = false;
    std::vector<DefinedCr> defined = ReadDefinedCrs(instance, found);
    // The driver started on its defaults: those are shown, whatever the file holds now.
    if (session.onDefaults) defined = ListDefaultCrs();
    std::vector<DefinedCr> crs;
    if (requested.empty()) {
        crs = defined;
    } else {
        for (int cr : requested) {
            DefinedCr entry{cr, 0, 0, 0};
            for (const DefinedCr& d : defined)
                if (d.cr == cr) entry = d;
            crs.push_back(entry);
        }
    }
    // A probe gate belongs to the CR of its letter.
    std::map<int, std::string> probeGates;
    for (const std::string& text : probeTexts)
        for (const DefinedCr& d : defined)
            if (!text.empty() && d.letter == text[0] && !probeGates.count(d.cr)) probeGates[d.cr] = text;
    ProbeReport report;
    std::vector<CrProbe> probes = ProbeCrs(session, defined, crs, probeGates, report);
    if (!report.boardFailure.empty()) Complain("the card could not be opened: " + report.boardFailure);
    bool refreshed = report.boardFailure.empty();
    if (askedCardTable) *askedCardTable = report.askedCardTable;

    FILE* out = output.file;
    if (format == ScanFormat::Table)
        std::fprintf(out, "%-4s %-6s %-8s %-8s %s\n", "CR", "LETTER", "PROTOCOL", "FORMAT", "STATE");
    if (format == ScanFormat::Csv) SetOutputHeader(output, "cr,letter,protocol,format,state,reason,refreshed,defined\n");
    for (const CrProbe& probe : probes) {
        const DefinedCr& entry = probe.cr;
        std::string state = NameCrState(probe.state);
        std::string reason = probe.state == CrState::Up ? "" : probe.detail;
        std::string letter = entry.letter ? std::string(1, entry.letter) : "-";
        if (format == ScanFormat::Table) {
            if (probe.state != CrState::Up && probe.state != CrState::Unknown && !reason.empty()) state += ": " + reason;
            if (!entry.letter) state += " (not defined in " + FormInitFileName(instance) + ")";
            std::fprintf(out, "%-4d %-6s %-8s %-8s %s\n", entry.cr, letter.c_str(), NameProtocol(entry.protocol),
                         NameFormat(entry.format), state.c_str());
        } else if (format == ScanFormat::Csv) {
            std::fprintf(out, "%d,%s,%s,%s,%s,%s,%s,%s\n", entry.cr, entry.letter ? letter.c_str() : "",
                         NameProtocol(entry.protocol), NameFormat(entry.format), QuoteCsvField(state).c_str(),
                         QuoteCsvField(reason).c_str(), refreshed ? "true" : "false", entry.letter ? "true" : "false");
        } else {
            std::fprintf(out, "{\"cr\":%d,\"letter\":%s,\"protocol\":\"%s\",\"format\":\"%s\",\"state\":%s,"
                         "\"reason\":%s,\"refreshed\":%s,\"defined\":%s}\n",
                         entry.cr, entry.letter ? QuoteText(letter).c_str() : "null", NameProtocol(entry.protocol),
                         NameFormat(entry.format), QuoteText(state).c_str(), QuoteText(reason).c_str(),
                         refreshed ? "true" : "false", entry.letter ? "true" : "false");
        }
    }
    FlushOutput(output);
    int status = ChooseStateStatus(probes);
    if (WasInterrupted()) status = PickWorse(status, exitInterrupted);
    return status;
}

namespace {
const char* NameProtocol(char protocol) {
    return protocol == '7' ? "FMS" : protocol == '2' ? "FDL" : "-";
}

const char* NameFormat(char format) {
    return format == 'N' ? "plain" : format == 'P' ? "Philips" : format == 'S' ? "Siemens" : "-";
}

std::string ListCrs(const std::vector<DefinedCr>& crs) {
    std::string text;
    for (const DefinedCr& d : crs) text += (text.empty() ? "" : ", ") + std::to_string(d.cr);
    return text.empty() ? "none" : text;
}

std::string FormatSeconds(int64_t ms) {
    return std::to_string(ms / 1000) + "." + std::to_string(ms / 100 % 10) + " s";
}
}
