// zemhost scan: a gate list set up once and read every interval, with optional writes after
// the first cycle; shown as a table (redrawn in place on a terminal), CSV or JSON lines.
#include <algorithm>
#include <cstdio>
#include "host/zemhost/commands.h"
#include "host/zemhost/gate.h"
#include "host/zemhost/gate_list.h"
#include "host/zemhost/os_services.h"
#include "host/zemhost/scan_statistics.h"
#include "host/zemhost/timestamp.h"
#include "include/codes.h"

namespace {
// One line of the gate list through the whole scan: the entry as read, the gate once set up, and
// the result of its latest exchange. The rows keep the list's order and are not added to after
// parsing, so a planned write can refer to one by index.
struct ScanRow {
    GateListEntry entry;
    Gate gate;
    GateOutcome last;
    // Text of the last good read. It is not cleared by a failure, so it may be shown only while
    // last.result is 0.
    std::string valueText;
    ExchangeCounts counts;
};

// A --write option, resolved to its row before the driver is opened. An empty outcome means that
// it has not been tried yet.
struct PlannedWrite {
    std::string name;
    std::string valueText;
    size_t row = 0;
    std::string outcome;   // shown under the table
};

// What DrawTable has to remember between cycles in order to move the cursor back over its own
// earlier output.
struct TableScreen {
    int linesDrawn = 0;
    // The terminal write count right after the last draw; a different count later means that the
    // cursor may have moved.
    uint64_t writesAtDraw = 0;
    bool inPlace = false;
    std::string cycleNote;   // the cycle overran, or waited for another process
};

bool PlanWrites(const ScanOptions& scan, const std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
                std::string& why);
bool CheckWriteValues(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes);
bool ReadCycle(DriverSession& session, std::vector<ScanRow>& rows, const ScanOptions& scan, int cycle, int& status);
void DoWrites(DriverSession& session, std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
              const ScanOptions& scan, int& status);
void ListRefused(const std::vector<ScanRow>& rows, const ScanOptions& scan);
void DrawTable(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes, int cycle,
               const ScanOptions& scan, TableScreen& screen);
void WaitInterval(int64_t cycleStart, int intervalMs);
std::string DescribeGateType(const Gate& gate);
std::string QuoteCsvField(const std::string& text);
std::string NameStatus(int32_t result);
std::string NoteCycle(const std::vector<ScanRow>& rows, int64_t tookMs, int intervalMs);
std::vector<GateCounts> CollectCounts(const std::vector<ScanRow>& rows);
}

// Everything that can be judged from the arguments and the list is checked before OpenHost, so a
// usage error never touches the driver. After that the gates are set up, the write values checked,
// and the cycles run. Once the host is open, each way out passes through CloseHost. The status
// only gets worse along the way, so one failed gate shows in the exit status even if later cycles
// succeed.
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

    DriverSession session;
    int status = exitDone;
    if (!OpenHost(options, session, true, status)) return status;
    for (ScanRow& row : rows) {
        // Gates after an interruption stay unready; ListRefused then names them as not set up.
        if (WasInterrupted()) break;
        row.last = SetUpGate(session, row.gate);
        // A refused gate does not stop the scan: it is recorded in the status, listed once, and
        // passed over by the cycles.
        status = PickWorse(status, ChooseExitStatus(row.last.result));
    }
    // Skipped after an interruption, as gates may not have been set up and no write will follow.
    if (!WasInterrupted() && !CheckWriteValues(rows, writes)) {
        CloseHost(session);
        return exitUsage;
    }
    ListRefused(rows, scan);
    if (scan.format == ScanFormat::Csv) {
        std::printf("time,cycle,name,address,type,status,value,reason\n");
        std::fflush(stdout);
    }
    TableScreen screen;
    // Only a terminal gets escape sequences; a table sent to a file or pipe stays plain text.
    screen.inPlace = IsStdoutTerminal();
    if (screen.inPlace) EnableTerminalSequences();
    int cycle = 0;
    int completed = 0;   // cycles whose every gate was read
    // A reader that went away (a pipe into head) ends the scan as Ctrl-C does: the instance is
    // still ended, where the default of the broken pipe would kill the process.
    while (!WasInterrupted() && !std::ferror(stdout) && (scan.cycles == 0 || cycle < scan.cycles)) {
        ++cycle;
        int64_t cycleStart = ReadMonotonicMillis();
        // An interrupted cycle is not counted as completed, though cycle has already gone up.
        if (ReadCycle(session, rows, scan, cycle, status)) ++completed;
        // Measured before the writes, so the time they take is not reported as an overrun.
        screen.cycleNote = NoteCycle(rows, ReadMonotonicMillis() - cycleStart, scan.intervalMs);
        // Writes wait for one whole cycle, so the first values shown are those from before any
        // write. An interruption during that cycle leaves them undone.
        if (cycle == 1 && !WasInterrupted()) DoWrites(session, rows, writes, scan, status);
        if (scan.format == ScanFormat::Table) DrawTable(rows, writes, cycle, scan, screen);
        // Leaves before the wait, so three cycles contain two waits and the scan ends as soon as
        // the last one is shown.
        if (scan.cycles != 0 && cycle >= scan.cycles) break;
        WaitInterval(cycleStart, scan.intervalMs);
    }
    // An endless scan stopped before its first whole cycle did none of its work, and says so.
    bool cutShort = scan.cycles != 0 ? completed < scan.cycles : completed == 0;
    // With 5 cycles asked for, Ctrl-C during the fourth leaves 3 completed and gives the
    // interrupted status. An endless scan with at least one completed cycle keeps its status,
    // since Ctrl-C is its normal end.
    if (WasInterrupted() && cutShort) status = PickWorse(status, exitInterrupted);
    // No statistics when no cycle began, or when the output can no longer be written.
    if (cycle > 0 && !std::ferror(stdout))
        ReportStatistics(CollectCounts(rows), scan.format, cycle, FormatIsoTimestamp(ReadWallClockMillis()));
    CloseHost(session);
    return status;
}

namespace {
// Resolves every --write text to a row and stops at the first that fails, with the cause in why.
// The value stays text here, because its type is known only after set-up.
bool PlanWrites(const ScanOptions& scan, const std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
                std::string& why) {
    for (const std::string& text : scan.writes) {
        size_t eq = text.find('=');
        // The first equals sign divides the text, so "A=b=c" writes "b=c" to A. An empty name is
        // refused, while an empty value passes here and is left to ParseValueText.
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
        // Runs only when no name matched, so a gate named like another gate's address wins. In
        // both searches the first match in list order is taken.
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
    // Goes on after a bad value, so that one run reports them all.
    bool usable = true;
    for (const PlannedWrite& write : writes) {
        const ScanRow& row = rows[write.row];
        GateValue value;
        std::string why;
        // A gate that was refused has no shape to judge by; its write is reported as not done by
        // DoWrites.
        if (row.gate.ready && !ParseValueText(row.gate.shape, write.valueText, value, why)) {
            Complain("--write " + write.name + "=" + write.valueText + ": " + why);
            usable = false;
        }
    }
    return usable;
}

// Reads each ready gate once and, for CSV and JSON, prints its record at once, while a table is
// drawn from the rows after the cycle. False means interrupted; a cycle with failed gates still
// returns true, and their failures go into status.
bool ReadCycle(DriverSession& session, std::vector<ScanRow>& rows, const ScanOptions& scan, int cycle, int& status) {
    std::vector<int> failedCrs;   // with --skip-failed-cr: the CRs that failed in this cycle
    for (ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        // Checked between gates, so an exchange under way is finished first and the records
        // already printed stay complete.
        if (WasInterrupted()) return false;
        GateValue value;
        int cr = row.gate.parsed.cr;
        if (scan.skipFailedCr && std::find(failedCrs.begin(), failedCrs.end(), cr) != failedCrs.end()) {
            // The gate takes an error without an exchange. It still gets its record and worsens
            // the status, but its exchange counts are left alone because nothing was sent.
            row.last = GateOutcome{resultError, "not read: a gate of CR " + std::to_string(cr) +
                                                    " failed earlier in this cycle (--skip-failed-cr)"};
        } else {
            row.last = ReadGate(session, row.gate, value);
            CountExchange(row.counts, row.last, false);
            // Only an error marks the CR, not a refusal, so the remaining gates are still read
            // after a refusal. A gate whose CR is 255 never causes others to be skipped.
            if (row.last.result == resultError && cr != 255) failedCrs.push_back(cr);
        }
        status = PickWorse(status, ChooseExitStatus(row.last.result));
        std::string time = FormatIsoTimestamp(ReadWallClockMillis());
        bool ok = row.last.result == 0;
        // The value is local to this pass, so its text is kept in the row for DrawTable.
        if (ok) row.valueText = FormatValue(value, ValueStyle::Plain);
        // An exchange that logged nothing and yet took long waited for another process.
        std::string waited = !row.last.logged && row.last.elapsedMs >= 1000
                                 ? "waited " + std::to_string(row.last.elapsedMs) + " ms for another process using the instance"
                                 : "";
        if (scan.format == ScanFormat::Csv) {
            // A failed read leaves the value field empty and puts its cause in the last column; a
            // good read uses that column for the waiting note, if there is one. Every record thus
            // keeps its eight fields.
            std::printf("%s,%d,%s,%s,%s,%s,%s,%s\n", time.c_str(), cycle, QuoteCsvField(row.entry.name).c_str(),
                        QuoteCsvField(row.gate.arg.address).c_str(), QuoteCsvField(DescribeGateType(row.gate)).c_str(),
                        NameStatus(row.last.result).c_str(), ok ? QuoteCsvField(row.valueText).c_str() : "",
                        QuoteCsvField(ok ? waited : row.last.reason).c_str());
            // Flushed per record, so a reader in a pipe sees it right away and a closed pipe shows
            // in ferror before the next cycle.
            std::fflush(stdout);
        } else if (scan.format == ScanFormat::Jsonl) {
            // A failed value is the JSON null, not an empty string, which could be a real text
            // value.
            std::string value_json = ok ? FormatValue(value, ValueStyle::Json) : "null";
            // The object ends with waited_ms after a slow good read, with reason after a failure,
            // and with neither otherwise. The temporary strings behind these c_str calls live
            // until printf returns, so the call must stay one expression.
            std::printf("{\"time\":\"%s\",\"cycle\":%d,\"name\":%s,\"address\":%s,\"type\":%s,\"status\":\"%s\","
                        "\"value\":%s%s}\n",
                        time.c_str(), cycle, QuoteText(row.entry.name).c_str(),
                        QuoteText(row.gate.arg.address).c_str(), QuoteText(DescribeGateType(row.gate)).c_str(),
                        NameStatus(row.last.result).c_str(), value_json.c_str(),
                        ok ? (waited.empty() ? "" : (",\"waited_ms\":" + std::to_string(row.last.elapsedMs)).c_str())
                           : (",\"reason\":" + QuoteText(row.last.reason)).c_str());
            std::fflush(stdout);
        }
    }
    return true;
}

// Carries out the planned writes in the order given, going on after a failure, and leaves a line
// of text in each one's outcome. Each write is counted in its row's statistics, but the row's last
// read is not changed, so the table goes on showing what was read.
void DoWrites(DriverSession& session, std::vector<ScanRow>& rows, std::vector<PlannedWrite>& writes,
              const ScanOptions& scan, int& status) {
    for (PlannedWrite& write : writes) {
        ScanRow& row = rows[write.row];
        std::string what = "write " + write.name + " = " + write.valueText;
        if (!row.gate.ready) {
            write.outcome = what + ": not done, the gate was refused";
            status = PickWorse(status, exitRefused);
        } else {
            GateValue value;
            std::string why;
            // Parsed again because CheckWriteValues keeps only its verdict, not the value.
            if (!ParseValueText(row.gate.shape, write.valueText, value, why)) {
                write.outcome = what + ": " + why;
                status = PickWorse(status, exitUsage);
            } else {
                GateOutcome outcome = WriteGate(session, row.gate, value);
                CountExchange(row.counts, outcome, true);
                status = PickWorse(status, ChooseExitStatus(outcome.result));
                write.outcome = what + ": " + (outcome.result == 0 ? "done" : NameStatus(outcome.result) + ", " + outcome.reason);
            }
        }
        // The table shows the outcome itself at each draw; the other formats have no record for a
        // write, so it is reported as a message.
        if (scan.format != ScanFormat::Table) Complain(write.outcome);
    }
}

void ListRefused(const std::vector<ScanRow>& rows, const ScanOptions& scan) {
    for (const ScanRow& row : rows) {
        // Ready gates are silent here. The rest never appear in a cycle, so this is the one place
        // where they are named.
        if (row.gate.ready) continue;
        std::string reason = row.last.reason.empty() ? "not set up" : row.last.reason;
        std::string text = row.entry.name + " (" + row.gate.arg.text + ") " + NameStatus(row.last.result) + ": " + reason;
        if (scan.format == ScanFormat::Table) {
            // For a table the list goes to stdout above the first draw; for CSV and JSON it goes
            // through Complain, so that stdout holds only records.
            std::printf("%s\n", text.c_str());
        } else {
            Complain(text);
        }
    }
    std::fflush(stdout);
}

// Collects the whole picture as lines first, since their number decides whether the cursor can go
// back over the last one. The lines are the heading, the column titles with the gates, the CR
// summary, and the outcomes of the writes.
void DrawTable(const std::vector<ScanRow>& rows, const std::vector<PlannedWrite>& writes, int cycle,
               const ScanOptions& scan, TableScreen& screen) {
    // On a terminal each gate stays one line (long values are cut to the width), and a table
    // taller than the terminal is printed afresh, since it cannot be redrawn in place.
    int height = 0, columns = 0;
    bool sized = screen.inPlace && MeasureTerminal(height, columns);
    // STATS: exchanges/failed and the mean response time, before the value, which may be cut.
    std::vector<std::vector<std::string>> cells{{"NAME", "ADDRESS", "TYPE", "STATS", "VALUE"}};
    for (const ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        // A failed gate shows its status and cause in the value column instead of its last good
        // value, which would look current.
        std::string value = row.last.result == 0 ? row.valueText : NameStatus(row.last.result) + ": " + row.last.reason;
        cells.push_back({row.entry.name, row.gate.arg.address, DescribeGateType(row.gate), FormatCountsColumn(row.counts),
                         value});
    }
    // The columns before VALUE are padded to a common width. VALUE comes last and needs no
    // padding, so it alone is cut.
    constexpr int fixedColumns = 4;
    size_t widths[fixedColumns] = {0, 0, 0, 0};
    for (const auto& line : cells)
        for (int c = 0; c < fixedColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
    // Each padded column is followed by two spaces, hence the 2 * fixedColumns: widths 8, 6, 5 and
    // 12 use 31 + 8 = 39 places.
    size_t used = widths[0] + widths[1] + widths[2] + widths[3] + 2 * fixedColumns;
    if (sized) {
        // With 39 used and 80 columns, a value gets 40 places and a longer one becomes 37
        // characters and three dots. On a narrow terminal the room stays at 20, and the check
        // before the subtraction keeps it from wrapping below zero.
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
    // Outcomes stay in the table for the rest of the scan, so a failed write does not vanish with
    // the next draw.
    for (const PlannedWrite& write : writes)
        if (!write.outcome.empty()) lines.push_back("after cycle 1: " + write.outcome);
    // Strictly less than the height, because the newline after the last line puts the cursor on
    // one more row: 24 rows hold 23 lines.
    bool fits = !sized || static_cast<int>(lines.size()) < height;
    // The cursor goes back only over an earlier draw that nothing has followed. If other text was
    // written in between, moving up by linesDrawn would land in the wrong place, so the table is
    // printed below instead.
    bool redraw = screen.inPlace && fits && screen.linesDrawn > 0 && CountTerminalWrites() == screen.writesAtDraw;
    if (redraw) std::printf("\033[%dA", screen.linesDrawn);
    // On a terminal each line is erased before it is printed, so a shorter text leaves no tail of
    // the old one. Erasing line by line also flickers less than clearing the whole table.
    for (const std::string& line : lines) std::printf(screen.inPlace ? "\r\033[K%s\n" : "%s\n", line.c_str());
    // Going from 12 lines to 10 would leave two old ones below the table; this clears them.
    if (redraw && screen.linesDrawn > static_cast<int>(lines.size())) std::printf("\033[J");
    // Off a terminal the tables follow one another, and a blank line sets them apart.
    if (!screen.inPlace) std::printf("\n");
    std::fflush(stdout);
    screen.linesDrawn = static_cast<int>(lines.size());
    // Taken after the flush, so that the table's own output does not count as foreign text at the
    // next draw.
    screen.writesAtDraw = CountTerminalWrites();
}

// Cycles start one interval apart; a cycle that overran (the first one carries the board's
// bring-up) is followed by a whole interval, so that two cycles are never closer than that.
void WaitInterval(int64_t cycleStart, int intervalMs) {
    // With a start at 1000 and an interval of 500, a cycle done at 1200 waits until 1500, and one
    // done at 1700 waits until 2200. The monotonic clock keeps this right when the wall clock is
    // set.
    int64_t until = cycleStart + intervalMs;
    int64_t now = ReadMonotonicMillis();
    if (until < now) until = now + intervalMs;
    for (;;) {
        int64_t left = until - ReadMonotonicMillis();
        if (left <= 0 || WasInterrupted()) return;
        // Sleeps in slices of at most 50 ms, so that Ctrl-C is noticed soon even with a long
        // interval.
        SleepMillis(static_cast<int>(left < 50 ? left : 50));
    }
}

std::string DescribeGateType(const Gate& gate) {
    // A ready gate has the type found at set-up; before that, or after a refusal, only the one
    // from its argument is known. For a block of 8, "[8]" is added.
    std::string text = DescribeType(gate.ready ? gate.shape.type : gate.arg.type);
    if (gate.arg.isBlock) {
        text += '[';
        text += std::to_string(gate.arg.count);
        text += ']';
    }
    return text;
}

// Quoted when it holds a comma, a quote or a line end, with quotes doubled.
std::string QuoteCsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        // The text a"b comes out as "a""b".
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

// These words appear in the CSV and JSON records as well as in the table. Any result other than 0
// and 1 is an error.
std::string NameStatus(int32_t result) {
    return result == 0 ? "ok" : result == 1 ? "refused" : "error";
}

// A cycle longer than the interval is marked, with the time spent waiting for another process
// (a long exchange that logged nothing: the instance's mutex was held, as for a bring-up).
std::string NoteCycle(const std::vector<ScanRow>& rows, int64_t tookMs, int intervalMs) {
    // A cycle that takes exactly the interval is not marked.
    if (tookMs <= intervalMs) return "";
    int64_t waitedMs = 0;
    for (const ScanRow& row : rows)
        if (row.gate.ready && !row.last.logged && row.last.elapsedMs >= 1000) waitedMs += row.last.elapsedMs;
    // Begins with spaces because DrawTable appends it straight to the heading. At an interval of
    // 1000, a cycle of 3500 ms with one silent exchange of 2400 ms reads "took 3500 ms, of which
    // 2400 ms waiting" and so on.
    std::string note = "   OVERRAN: took " + std::to_string(tookMs) + " ms";
    if (waitedMs > 0) note += ", of which " + std::to_string(waitedMs) + " ms waiting for another process using the instance";
    return note;
}

// Makes a fresh copy of the counts for the CR lines of each draw and for the closing statistics.
// Gates that were not set up are left out, as they had no exchanges.
std::vector<GateCounts> CollectCounts(const std::vector<ScanRow>& rows) {
    std::vector<GateCounts> gates;
    for (const ScanRow& row : rows) {
        if (!row.gate.ready) continue;
        int cr = row.gate.parsed.cr;
        // CR 255 is passed on as -1, apart from the real CR numbers.
        gates.push_back(GateCounts{row.entry.name, row.gate.arg.address, cr == 255 ? -1 : cr, row.counts});
    }
    return gates;
}
}
