// zemhost read and zemhost write: gates given on the command line, set up and exchanged in
// the order given, in one instance.
#include <cstdio>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/gate_verify.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/timestamp.h"

namespace {
// Both halves of GATE=VALUE as plain text; the value can be read only once the gate's shape is
// known.
struct Assignment {
    std::string gate;
    std::string value;
};
bool SplitAssignment(const std::string& text, Assignment& assignment);
void WriteReadRecord(OutputTarget& output, ScanFormat format, const std::string& text, const Gate& gate,
                     const GateOutcome& outcome, const GateValue& value);
void PrintAligned(FILE* out, const std::vector<std::pair<std::string, std::string>>& rows, const char* separator);
}

// Stops at the first bad text, with the reason in why. RunRead and RunWrite drop the results of
// the same parsing, so their texts must have passed here first.
bool CheckGateTexts(const std::vector<std::string>& gates, bool withValues, std::string& why) {
    for (const std::string& text : gates) {
        // Without values the whole text is taken as the gate, and an '=' in it is left to
        // ParseGateArg.
        Assignment a{text, ""};
        if (withValues && !SplitAssignment(text, a)) {
            why = "'" + text + "' is not GATE=VALUE";
            return false;
        }
        GateArg arg;
        if (!ParseGateArg(a.gate, arg, why)) return false;
    }
    return true;
}

int RunRead(const HostOptions& options, const std::vector<std::string>& gates, const ListOptions& list) {
    OutputTarget output;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, list.output, output, session, true, status)) return status;
    if (list.format == ScanFormat::Csv) SetOutputHeader(output, "time,gate,type,status,value,reason\n");
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& text : gates) {
        if (WasInterrupted()) {
            status = exitInterrupted;
            break;
        }
        Gate gate;
        std::string why;
        ParseGateArg(text, gate.arg, why);
        GateOutcome outcome = SetUpGate(session, gate);
        GateValue value;
        if (outcome.result == 0) outcome = ReadGate(session, gate, value);
        if (outcome.result != 0) {
            // The complaint is made in all formats. In the table it is the only trace of a failed
            // gate, while CSV and JSON records carry the reason too.
            Complain(text + ": " + (outcome.result == 1 ? "refused: " : "error: ") + outcome.reason);
            status = PickWorse(status, ChooseExitStatus(outcome.result));
        }
        // The remaining gates are still read after an output failure, so their refusals are still
        // reported.
        if (output.failed) {
            // Nothing more is written after a failed record, which was cut away.
        } else if (list.format != ScanFormat::Table) {
            WriteReadRecord(output, list.format, text, gate, outcome, value);
        } else if (outcome.result == 0) {
            // Rows wait until all gates are read, because the column width depends on the longest
            // gate. Records need no such width and go out after each read.
            rows.emplace_back(text, FormatValue(value, ValueStyle::Plain));
        }
    }
    if (list.format == ScanFormat::Table && !output.failed) {
        PrintAligned(output.file, rows, " = ");
        FlushOutput(output);
    }
    CloseHost(session);
    return FinishOutput(output, status);
}

// Each assignment stands alone: one that fails is reported and the next is tried. Writes already
// done are not taken back, whether a later one fails or an interrupt ends the loop.
int RunWrite(const HostOptions& options, const std::vector<std::string>& assignments, bool verify) {
    OutputTarget output;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, OutputSettings{}, output, session, true, status)) return status;
    std::vector<std::pair<std::string, std::string>> rows;
    for (const std::string& text : assignments) {
        if (WasInterrupted()) {
            status = exitInterrupted;
            break;
        }
        Assignment a;
        SplitAssignment(text, a);
        Gate gate;
        std::string why;
        ParseGateArg(a.gate, gate.arg, why);
        GateOutcome outcome = SetUpGate(session, gate);
        if (outcome.result != 0) {
            Complain(a.gate + ": refused: " + outcome.reason);
            status = PickWorse(status, ChooseExitStatus(outcome.result));
            continue;
        }
        GateValue value;
        // The shape comes from SetUpGate, so a value that does not fit is found only here, when
        // earlier assignments may already have been written. For this gate nothing has been
        // written yet.
        if (!ParseValueText(gate.shape, a.value, value, why)) {
            Complain(a.gate + ": " + why);
            status = PickWorse(status, exitUsage);
            continue;
        }
        // Hands on the view the user asked for with the gate, so that FormatValue shows the value
        // in it.
        value.view = gate.arg.view;
        // Without verify the result of the plain write is wrapped in the same type, so both ways
        // are judged by done.write below.
        VerifiedWrite done = verify ? WriteAndReadBack(session, gate, value) : VerifiedWrite{WriteGate(session, gate, value)};
        outcome = done.write;
        if (outcome.result != 0) {
            Complain(a.gate + ": " + (outcome.result == 1 ? "refused: " : "error: ") + outcome.reason);
            status = PickWorse(status, ChooseExitStatus(outcome.result));
            continue;
        }
        std::string shown = FormatValue(value, ValueStyle::Plain), words = "written", complaint;
        if (verify) {
            int judged = JudgeReadBack(done, value, shown, words, complaint);
            // The write itself succeeded at this point; the complaint is about what was read back.
            // Such a gate is not listed among the written ones.
            if (!complaint.empty()) {
                Complain(a.gate + ": " + complaint);
                status = PickWorse(status, judged);
                continue;
            }
        }
        // Gives a line such as "GATE = 5  written" once PrintAligned has put the separator in.
        rows.emplace_back(a.gate, shown + "  " + words);
    }
    PrintAligned(output.file, rows, " = ");
    FlushOutput(output);
    CloseHost(session);
    return FinishOutput(output, status);
}

namespace {
// The gate ends at the first '=': no address text or type holds one.
bool SplitAssignment(const std::string& text, Assignment& assignment) {
    // "A=B=C" splits into A and "B=C", and "A=" has an empty value. "=5" has no gate and is
    // rejected, with assignment left untouched.
    size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) return false;
    assignment.gate = text.substr(0, eq);
    assignment.value = text.substr(eq + 1);
    return true;
}

// A gate as the user wrote it, with the time of its read, as scan's records have it.
void WriteReadRecord(OutputTarget& output, ScanFormat format, const std::string& text, const Gate& gate,
                     const GateOutcome& outcome, const GateValue& value) {
    FILE* out = output.file;
    std::string time = FormatIsoTimestamp(ReadWallClockMillis());
    bool ok = outcome.result == 0;
    std::string type = DescribeGateType(gate);
    if (format == ScanFormat::Csv) {
        // A failed read leaves the value empty and fills the reason, a good one the reverse, so
        // each record has the six columns of the header.
        std::fprintf(out, "%s,%s,%s,%s,%s,%s\n", time.c_str(), QuoteCsvField(text).c_str(), QuoteCsvField(type).c_str(),
                     NameStatus(outcome.result).c_str(), ok ? FormatCsvValue(value).c_str() : "",
                     ok ? "" : QuoteCsvField(outcome.reason).c_str());
    } else {
        // "shown" is added only to a value that is neither real nor text and has a view other than
        // decimal, so the record then holds the JSON form and the form the user asked for.
        std::fprintf(out, "{\"time\":\"%s\",\"gate\":%s,\"type\":%s,\"status\":\"%s\",\"value\":%s%s}\n", time.c_str(),
                     QuoteText(text).c_str(), QuoteText(type).c_str(), NameStatus(outcome.result).c_str(),
                     ok ? FormatValue(value, ValueStyle::Json).c_str() : "null",
                     ok ? (value.view == ValueView::Decimal || value.isReal || value.isText
                               ? std::string()
                               : ",\"shown\":" + QuoteText(FormatValue(value, ValueStyle::Plain))).c_str()
                        : (",\"reason\":" + QuoteText(outcome.reason)).c_str());
    }
    // Flushed after each record, so RunRead knows of a failed output before the next one, and
    // finished records do not wait for slow gates.
    FlushOutput(output);
}

void PrintAligned(FILE* out, const std::vector<std::pair<std::string, std::string>>& rows, const char* separator) {
    // The longest gate sets the width: with gates of 4 and 7 characters, the shorter gets 3 blanks
    // before the separator. No rows print nothing.
    size_t width = 0;
    for (const auto& row : rows) width = std::max(width, row.first.size());
    for (const auto& row : rows)
        std::fprintf(out, "%-*s%s%s\n", static_cast<int>(width), row.first.c_str(), separator, row.second.c_str());
}
}
