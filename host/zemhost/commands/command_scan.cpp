// zemhost scan: a gate list set up once and read every interval, with optional writes after
// the first cycle; shown as a table (redrawn in place on a terminal), as records of CSV or
// JSON lines, or as a wide CSV of one row per cycle; statistics at the end.
#include <algorithm>
#include <cstdio>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/gate_list.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_statistics.h"
#include "host/zemhost/output/timestamp.h"
#include "include/codes.h"

namespace {
struct ScanRow {
    GateListEntry entry;
    Gate gate;
    GateOutcome last;
    std::string valueText;
    ExchangeCounts counts;
};

struct PlannedWrite {
    std::string name;
    std::string valueText;
    size_t row = 0;
    std::string outcome;   // shown under the table
};

// Where the records go and the wide row being filled during a cycle.
struct ScanSink {
    OutputTarget output;
    std::vector<WideGate> wideGates;
    std::vector<WideCell> wideCells;
    int64_t cycleMillis = 0;
};

struct TableScreen {
    int linesDrawn = 0;
    uint64_t writesAtDraw = 0;
    bool inPlace = false;
    std::string cycleNote;   // the cycle overran, or waited for another process
};

bool PlanWrites(const ScanOptions& scan, const std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
                std::string& why);
bool CheckWriteValues(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes);
void StartRecords(const std::vector<ScanRow>& rows, const ScanOptions& scan, ScanSink& sink);
bool ReadCycle(DriverSession& session, std::vector<ScanRow>& rows, const ScanOptions& scan, int cycle, ScanSink& sink,
               int& status);
void DoWrites(DriverSession& session, std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
              const ScanOptions& scan, int cycle, ScanSink& sink, int& status);
void EndCycle(const ScanOptions& scan, int cycle, int64_t cycleStart, ScanSink& sink);
void Emit(ScanSink& sink, int64_t millis, const std::string& text);
void ListRefused(const std::vector<ScanRow>& rows, const ScanOptions& scan, FILE* out);
void DrawTable(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes, int cycle,
               const ScanOptions& scan, FILE* out, TableScreen& screen);
void WaitInterval(int64_t cycleStart, int intervalMs);
std::string NoteCycle(const std::vector<ScanRow>& rows, int64_t tookMs, int intervalMs);
std::vector<GateCounts> CollectCounts(const std::vector<ScanRow>& rows);
}

int RunScan(const HostOptions& options, const ScanOptions& scan) {
    std::vector<GateListEntry> entries;
    std::string why;
    if (!ReadGateList(scan.gateList, entries, why)) {
        Complain(why);
        return exitUsage;
    }
    std::vector<ScanRow> rows;
    for (const GateListEntry& entry : entries) {
        ScanRow row;
        row.entry = entry;
        if (!ParseGateArg(entry.gate, row.gate.arg, why)) {
            Complain(scan.gateList + ":" + std::to_string(entry.line) + ": " + why);
            return exitUsage;
        }
        rows.push_back(row);
    }
    std::vector<PlannedWrite> writes;
    if (!PlanWrites(scan, rows, writes, why)) {
        Complain(why);
        return exitUsage;
    }

    // The output is opened before the driver is, so that a path that cannot be written ends the
    // run at once rather than after the board's bring-up.
    ScanSink sink;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, scan.output, sink.output, session, true, status)) return status;
    for (ScanRow& row : rows) {
        if (WasInterrupted()) break;
        row.last = SetUpGate(session, row.gate);
        status = PickWorse(status, ChooseExitStatus(row.last.result));
    }
    if (!WasInterrupted() && !CheckWriteValues(rows, writes)) {
        CloseHost(session);
        CloseOutput(sink.output);
        return exitUsage;
    }
    ListRefused(rows, scan, sink.output.file);
    StartRecords(rows, scan, sink);
    TableScreen screen;
    screen.inPlace = scan.output.path.empty() && CanRedrawLines(stdout);
    int cycle = 0;
    int completed = 0;   // cycles whose every gate was read
    // A reader that went away (a pipe into head) ends the scan as Ctrl-C does: the instance is
    // still ended, where the default of the broken pipe would kill the process.
    while (!WasInterrupted() && !HasOutputFailed(sink.output) && (scan.cycles == 0 || cycle < scan.cycles)) {
        ++cycle;
        int64_t cycleStart = ReadMonotonicMillis();
        sink.cycleMillis = ReadWallClockMillis();
        if (ReadCycle(session, rows, scan, cycle, sink, status)) ++completed;
        screen.cycleNote = NoteCycle(rows, ReadMonotonicMillis() - cycleStart, scan.intervalMs);
        if (cycle == 1 && !WasInterrupted()) DoWrites(session, rows, writes, scan, cycle, sink, status);
        EndCycle(scan, cycle, cycleStart, sink);
        if (scan.format == ScanFormat::Table) {
            FILE* out = SelectOutput(sink.output, sink.cycleMillis);
            if (out) DrawTable(rows, writes, cycle, scan, out, screen);
        }
        if (scan.cycles != 0 && cycle >= scan.cycles) break;
        WaitInterval(cycleStart, scan.intervalMs);
    }
    // An endless scan stopped before its first whole cycle did none of its work, and says so.
    bool cutShort = scan.cycles != 0 ? completed < scan.cycles : completed == 0;
    if (WasInterrupted() && cutShort) status = PickWorse(status, exitInterrupted);
    // A day file that could not be opened lost the records from then on.
    if (sink.output.failed) {
        Complain(sink.output.failure + "; the scan ended there");
        status = PickWorse(status, exitError);
    }
    if (cycle > 0 && !HasOutputFailed(sink.output)) {
        int64_t now = ReadWallClockMillis();
        ReportStatistics(CollectCounts(rows), scan.format, cycle, now, SelectOutput(sink.output, now));
    }
    CloseHost(session);
    CloseOutput(sink.output);
    return status;
}

namespace {
bool PlanWrites(const ScanOptions& scan, const std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
                std::string& why) {
    for (const std::string& text : scan.writes) {
        size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            why = "--write " + text + ": not NAME=VALUE";
            return false;
        }
        PlannedWrite write;
        write.name = text.substr(0, eq);
        write.valueText = text.substr(eq + 1);
        bool known = false;
        // A name of the list, or else an address of it.
        for (size_t i = 0; i < rows.size() && !known; ++i)
            if (rows[i].entry.name == write.name) write.row = i, known = true;
        for (size_t i = 0; i < rows.size() && !known; ++i)
            if (rows[i].gate.arg.address == write.name) write.row = i, known = true;
        if (!known) {
            why = "--write " + text + ": no gate named " + write.name + " in " + scan.gateList;
            return false;
        }
        writes.push_back(write);
    }
    return true;
}

// A value can be judged only once its gate is set up; judged then, a typo ends the scan at
// once instead of showing under a table that runs on until Ctrl-C.
bool CheckWriteValues(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes) {
    bool usable = true;
    for (const PlannedWrite& write : writes) {
        const ScanRow& row = rows[write.row];
        GateValue value;
        std::string why;
        if (row.gate.ready && !ParseValueText(row.gate.shape, write.valueText, value, why)) {
            Complain("--write " + write.name + "=" + write.valueText + ": " + why);
            usable = false;
        }
    }
    return usable;
}

// The header of the records, once the gates are set up: the wide form has a column for each
// gate that was.
void StartRecords(const std::vector<ScanRow>& rows, const ScanOptions& scan, ScanSink& sink) {
    if (scan.format == ScanFormat::Csv) SetOutputHeader(sink.output, FormLongHeader());
    if (scan.format != ScanFormat::Wide) return;
    for (const ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        WideGate gate;
        gate.name = row.entry.name;
        gate.isBlock = row.gate.arg.isBlock;
        gate.count = row.gate.arg.count;
        sink.wideGates.push_back(gate);
    }
    SetOutputHeader(sink.output, FormWideHeader(sink.wideGates));
}

bool ReadCycle(DriverSession& session, std::vector<ScanRow>& rows, const ScanOptions& scan, int cycle, ScanSink& sink,
               int& status) {
    sink.wideCells.clear();
    std::vector<int> failedCrs;   // with --skip-failed-cr: the CRs that failed in this cycle
    for (ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        if (WasInterrupted()) return false;
        GateValue value;
        int cr = row.gate.parsed.cr;
        if (scan.skipFailedCr && std::find(failedCrs.begin(), failedCrs.end(), cr) != failedCrs.end()) {
            row.last = GateOutcome{resultError, "not read: a gate of CR " + std::to_string(cr) +
                                                    " failed earlier in this cycle (--skip-failed-cr)"};
        } else {
            row.last = ReadGate(session, row.gate, value);
            CountExchange(row.counts, row.last, false);
            if (row.last.result == resultError && cr != 255) failedCrs.push_back(cr);
        }
        status = PickWorse(status, ChooseExitStatus(row.last.result));
        int64_t millis = ReadWallClockMillis();
        bool ok = row.last.result == 0;
        if (ok) row.valueText = FormatValue(value, ValueStyle::Plain);
        if (scan.format == ScanFormat::Wide) {
            sink.wideCells.push_back(WideCell{ok, value});
        } else if (scan.format != ScanFormat::Table) {
            ScanRecord record;
            record.millis = millis;
            record.cycle = cycle;
            record.name = row.entry.name;
            record.address = row.gate.arg.address;
            record.type = DescribeGateType(row.gate);
            record.result = row.last.result;
            record.hasValue = ok;
            record.value = value;
            if (!ok) record.reason = row.last.reason;
            // An exchange that logged nothing and yet took long waited for another process.
            if (ok && !row.last.logged && row.last.elapsedMs >= 1000) record.waitedMs = row.last.elapsedMs;
            Emit(sink, millis, FormLongRecord(scan.format, record));
        }
    }
    return true;
}

void DoWrites(DriverSession& session, std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
              const ScanOptions& scan, int cycle, ScanSink& sink, int& status) {
    for (PlannedWrite& write : writes) {
        ScanRow& row = rows[write.row];
        std::string what = "write " + write.name + " = " + write.valueText;
        ScanRecord record;
        record.cycle = cycle;
        record.event = "write";
        record.name = row.entry.name;
        record.address = row.gate.arg.address;
        record.type = DescribeGateType(row.gate);
        if (!row.gate.ready) {
            record.result = 1;
            record.reason = "not done, the gate was refused";
            status = PickWorse(status, exitRefused);
        } else {
            GateValue value;
            std::string why;
            if (!ParseValueText(row.gate.shape, write.valueText, value, why)) {
                record.result = 1;
                record.reason = why;
                status = PickWorse(status, exitUsage);
            } else {
                GateOutcome outcome = WriteGate(session, row.gate, value);
                CountExchange(row.counts, outcome, true);
                status = PickWorse(status, ChooseExitStatus(outcome.result));
                record.result = outcome.result;
                record.hasValue = true;
                record.value = value;
                record.reason = outcome.reason;
            }
        }
        record.millis = ReadWallClockMillis();
        write.outcome = what + ": " + (record.result == 0 ? "done" : NameStatus(record.result) + ", " + record.reason);
        if (!row.gate.ready) write.outcome = what + ": " + record.reason;
        // The long records carry the write; a failed one is said on standard error as well,
        // where the user running the scan sees it.
        bool recorded = scan.format == ScanFormat::Csv || scan.format == ScanFormat::Jsonl;
        if (recorded) Emit(sink, record.millis, FormLongRecord(scan.format, record));
        if (scan.format != ScanFormat::Table && (!recorded || record.result != 0)) Complain(write.outcome);
    }
}

// A cycle that took longer than its interval shows where the trend's spacing breaks: the
// reads of a slow or failing station (retries, timeouts), the first cycle's board bring-up.
void EndCycle(const ScanOptions& scan, int cycle, int64_t cycleStart, ScanSink& sink) {
    int64_t took = ReadMonotonicMillis() - cycleStart;
    int64_t overrun = scan.intervalMs > 0 && took > scan.intervalMs ? took - scan.intervalMs : 0;
    if (scan.format == ScanFormat::Wide) {
        Emit(sink, sink.cycleMillis, FormWideRow(sink.cycleMillis, cycle, sink.wideGates, sink.wideCells, overrun));
        return;
    }
    if (overrun == 0 || scan.format == ScanFormat::Table) return;
    ScanRecord record;
    record.millis = ReadWallClockMillis();
    record.cycle = cycle;
    record.event = "overrun";
    record.hasValue = true;
    record.value.integers.push_back(overrun);
    record.reason = "the cycle took " + std::to_string(took) + " ms, the interval is " + std::to_string(scan.intervalMs) +
                    " ms";
    Emit(sink, record.millis, FormLongRecord(scan.format, record));
}

// Flushed at once, so that a day-long log can be followed (tail -f) and loses no more than
// the record being written when the process is killed.
void Emit(ScanSink& sink, int64_t millis, const std::string& text) {
    FILE* out = SelectOutput(sink.output, millis);
    if (!out) return;
    std::fputs(text.c_str(), out);
    std::fflush(out);
}

void ListRefused(const std::vector<ScanRow>& rows, const ScanOptions& scan, FILE* out) {
    for (const ScanRow& row : rows) {
        if (row.gate.ready) continue;
        std::string reason = row.last.reason.empty() ? "not set up" : row.last.reason;
        std::string text = row.entry.name + " (" + row.gate.arg.text + ") " + NameStatus(row.last.result) + ": " + reason;
        if (scan.format == ScanFormat::Table) {
            std::fprintf(out, "%s\n", text.c_str());
        } else {
            Complain(text);
        }
    }
    std::fflush(out);
}

void DrawTable(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes, int cycle,
               const ScanOptions& scan, FILE* out, TableScreen& screen) {
    // On a terminal each gate stays one line (long values are cut to the width), and a table
    // taller than the terminal is printed afresh, since it cannot be redrawn in place.
    int height = 0, columns = 0;
    bool sized = screen.inPlace && MeasureTerminal(height, columns);
    // STATS: exchanges/failed and the mean response time, before the value, which may be cut.
    std::vector<std::vector<std::string>> cells{{"NAME", "ADDRESS", "TYPE", "STATS", "VALUE"}};
    for (const ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        std::string value = row.last.result == 0 ? row.valueText : NameStatus(row.last.result) + ": " + row.last.reason;
        cells.push_back({row.entry.name, row.gate.arg.address, DescribeGateType(row.gate), FormatCountsColumn(row.counts),
                         value});
    }
    constexpr int fixedColumns = 4;
    size_t widths[fixedColumns] = {0, 0, 0, 0};
    for (const auto& line : cells)
        for (int c = 0; c < fixedColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
    size_t used = widths[0] + widths[1] + widths[2] + widths[3] + 2 * fixedColumns;
    if (sized) {
        size_t valueRoom = used + 20 < static_cast<size_t>(columns) ? columns - used - 1 : 20;
        for (auto& line : cells)
            if (line[fixedColumns].size() > valueRoom) line[fixedColumns] = line[fixedColumns].substr(0, valueRoom - 3) + "...";
    }
    std::vector<std::string> lines;
    std::string head = "cycle " + std::to_string(cycle) + (scan.cycles ? " of " + std::to_string(scan.cycles) : "") +
                       "   " + FormatIsoTimestamp(ReadWallClockMillis()) + "   every " + std::to_string(scan.intervalMs) + " ms" + screen.cycleNote;
    lines.push_back(head);
    for (const auto& line : cells) {
        std::string text;
        for (int c = 0; c < fixedColumns; ++c) text += line[c] + std::string(widths[c] - line[c].size() + 2, ' ');
        lines.push_back(text + line[fixedColumns]);
    }
    for (const std::string& line : FormatCrLines(CollectCounts(rows))) lines.push_back(line);
    for (const PlannedWrite& write : writes)
        if (!write.outcome.empty()) lines.push_back("after cycle 1: " + write.outcome);
    bool fits = !sized || static_cast<int>(lines.size()) < height;
    bool redraw = screen.inPlace && fits && screen.linesDrawn > 0 && CountTerminalWrites() == screen.writesAtDraw;
    if (redraw) MoveUpLines(out, screen.linesDrawn);
    for (const std::string& line : lines) {
        if (screen.inPlace) EraseLine(out);
        std::fprintf(out, "%s\n", line.c_str());
    }
    if (redraw && screen.linesDrawn > static_cast<int>(lines.size())) EraseBelow(out);
    if (!screen.inPlace) std::fprintf(out, "\n");
    std::fflush(out);
    screen.linesDrawn = static_cast<int>(lines.size());
    screen.writesAtDraw = CountTerminalWrites();
}

// Cycles start one interval apart; a cycle that overran (the first one carries the board's
// bring-up) is followed by a whole interval, so that two cycles are never closer than that.
void WaitInterval(int64_t cycleStart, int intervalMs) {
    int64_t until = cycleStart + intervalMs;
    int64_t now = ReadMonotonicMillis();
    if (until < now) until = now + intervalMs;
    for (;;) {
        int64_t left = until - ReadMonotonicMillis();
        if (left <= 0 || WasInterrupted()) return;
        SleepMillis(static_cast<int>(left < 50 ? left : 50));
    }
}

// A cycle longer than the interval is marked, with the time spent waiting for another process
// (a long exchange that logged nothing: the instance's mutex was held, as for a bring-up).
std::string NoteCycle(const std::vector<ScanRow>& rows, int64_t tookMs, int intervalMs) {
    if (tookMs <= intervalMs) return "";
    int64_t waitedMs = 0;
    for (const ScanRow& row : rows)
        if (row.gate.ready && !row.last.logged && row.last.elapsedMs >= 1000) waitedMs += row.last.elapsedMs;
    std::string note = "   OVERRAN: took " + std::to_string(tookMs) + " ms";
    if (waitedMs > 0) note += ", of which " + std::to_string(waitedMs) + " ms waiting for another process using the instance";
    return note;
}

std::vector<GateCounts> CollectCounts(const std::vector<ScanRow>& rows) {
    std::vector<GateCounts> gates;
    for (const ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        int cr = row.gate.parsed.cr;
        gates.push_back(GateCounts{row.entry.name, row.gate.arg.address, cr == 255 ? -1 : cr, row.counts});
    }
    return gates;
}
}
