// A scan as a table of the gates' last values, drawn after each cycle, with the writes done
// and the CRs' counts under it.
#include <algorithm>
#include <cstdio>
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_consumers.h"
#include "host/zemhost/output/timestamp.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"

namespace {
void DrawTable(TableConsumer& table, OutputTarget& out);
std::vector<std::string> FormLines(const TableConsumer& table, size_t width);
void FitToTerminal(std::vector<std::string>& lines, size_t width, size_t rows);
std::string CutToWidth(const std::string& text, size_t width);
size_t CountColumns(const std::string& text);
std::string NoteCycle(const TableConsumer& table, int64_t tookMs);
constexpr size_t unlimited = static_cast<size_t>(-1);
}   // namespace

void TableConsumer::OnSetUp(const ScanSetUp& setUp) {
    gates = &setUp.gates;
    intervalMs = setUp.intervalMs;
    cycles = setUp.cycles;
    shown.clear();
    for (const ScanGate& gate : setUp.gates) shown.push_back(Shown{gate.setUp, ""});
    ListRefusedGates(setUp.gates, &output);
}

void TableConsumer::OnCycle(const ScanCycle& cycle) {
    this->cycle = cycle.number;
    cycleMillis = cycle.millis;
    for (const ScanReading& reading : cycle.readings) {
        Shown& gate = shown[reading.gate];
        gate.last = reading.outcome;
        gate.readInCycle = cycle.number;
        if (reading.hasValue) gate.valueText = FormatValue(reading.value, ValueStyle::Plain);
    }
    cycleNote = NoteCycle(*this, cycle.readsTookMs);
}

void TableConsumer::OnWrite(const ScanWrite& write) {
    writes.push_back("after cycle " + std::to_string(write.cycle) + ": " + write.summary);
}

void TableConsumer::OnCycleEnd(const ScanCycleEnd&) {
    if (SelectOutput(output, cycleMillis)) DrawTable(*this, output);
}

namespace {
// On a terminal that redraws in place, every line is cut to the terminal's width and the table
// to its height, so that each line takes exactly one row: a line that wrapped would take two,
// the next redraw would move up too few rows and leave rows of an earlier cycle on the screen
// among the new ones. A change of size redraws the whole screen, since the terminal may have
// rewrapped what was there. Elsewhere (a file, a pipe) the tables follow one another, whole.
void DrawTable(TableConsumer& table, OutputTarget& output) {
    FILE* out = output.file;
    int rows = 0, columns = 0;
    bool sized = table.inPlace && MeasureTerminal(rows, columns);
    size_t width = sized ? static_cast<size_t>(columns > 1 ? columns - 1 : 1) : unlimited;
    std::vector<std::string> lines = FormLines(table, width);
    if (sized) FitToTerminal(lines, width, static_cast<size_t>(rows));
    bool resized = sized && (rows != table.drawnRows || columns != table.drawnColumns);
    bool redraw = table.inPlace && table.linesDrawn > 0 && CountTerminalWrites() == table.writesAtDraw;
    if (redraw && resized) ClearScreen(out);
    else if (redraw) MoveUpLines(out, table.linesDrawn);
    for (const std::string& line : lines) {
        if (table.inPlace) EraseLine(out);
        std::fprintf(out, "%s\n", line.c_str());
    }
    if (redraw && table.linesDrawn > static_cast<int>(lines.size())) EraseBelow(out);
    if (!table.inPlace) std::fprintf(out, "\n");
    FlushOutput(output);
    table.linesDrawn = static_cast<int>(lines.size());
    table.writesAtDraw = CountTerminalWrites();
    table.drawnRows = rows;
    table.drawnColumns = columns;
}

// The header, a line per gate, the CRs' counts and the writes done. The value is cut first
// (STATS, exchanges/failed and the mean response time, stands before it), to the width given.
std::vector<std::string> FormLines(const TableConsumer& table, size_t width) {
    std::vector<GateCounts> counts = table.statistics.CollectCounts();
    std::vector<std::vector<std::string>> cells{{"NAME", "ADDRESS", "TYPE", "STATS", "VALUE"}};
    size_t counted = 0;
    for (size_t g = 0; g < table.gates->size(); ++g) {
        const ScanGate& gate = (*table.gates)[g];
        if (!gate.gate.ready) continue;
        const TableConsumer::Shown& shown = table.shown[g];
        std::string value;
        if (shown.readInCycle != table.cycle)
            value = "not read in this cycle (the scan was stopped before it)";
        else
            value = shown.last.result == 0 ? shown.valueText : NameStatus(shown.last.result) + ": " + shown.last.reason;
        cells.push_back({gate.name, gate.gate.arg.address, DescribeGateType(gate.gate),
                         FormatCountsColumn(counts[counted++].counts), value});
    }
    constexpr int fixedColumns = 4;
    size_t widths[fixedColumns] = {0, 0, 0, 0};
    for (const auto& line : cells)
        for (int c = 0; c < fixedColumns; ++c) widths[c] = std::max(widths[c], CountColumns(line[c]));
    size_t used = widths[0] + widths[1] + widths[2] + widths[3] + 2 * fixedColumns;
    std::vector<std::string> lines;
    lines.push_back("cycle " + std::to_string(table.cycle) + (table.cycles ? " of " + std::to_string(table.cycles) : "") +
                    "   " + FormatIsoTimestamp(ReadWallClockMillis()) + "   every " + std::to_string(table.intervalMs) +
                    " ms" + table.cycleNote);
    for (const auto& line : cells) {
        std::string text;
        for (int c = 0; c < fixedColumns; ++c)
            text += line[c] + std::string(widths[c] - CountColumns(line[c]) + 2, ' ');
        std::string value = line[fixedColumns];
        if (width != unlimited && used < width && CountColumns(value) > width - used)
            value = CutToWidth(value, width - used);
        lines.push_back(text + value);
    }
    for (const std::string& line : FormatCrLines(counts)) lines.push_back(line);
    for (const std::string& write : table.writes) lines.push_back(write);
    return lines;
}

// Each line within the width; more lines than rows (one kept for the cursor) end in a line
// that says how many are not shown.
void FitToTerminal(std::vector<std::string>& lines, size_t width, size_t rows) {
    size_t room = rows > 1 ? rows - 1 : 1;
    if (lines.size() > room) {
        size_t hidden = lines.size() - (room - 1);
        lines.resize(room - 1);
        lines.push_back("... " + std::to_string(hidden) + " more lines: the terminal has " + std::to_string(rows) +
                        " rows (a taller one shows them, or -o FILE records every value)");
    }
    for (std::string& line : lines) line = CutToWidth(line, width);
}

// Cut on purpose, marked by "..." (or "~" where three dots do not fit); counted in characters
// of UTF-8, a name's or a string value's.
std::string CutToWidth(const std::string& text, size_t width) {
    if (CountColumns(text) <= width) return text;
    size_t keep = width > 3 ? width - 3 : (width > 0 ? width - 1 : 0);
    std::string out;
    size_t shown = 0;
    for (unsigned char c : text) {
        bool starts = (c & 0xC0) != 0x80;
        if (starts && shown == keep) break;
        if (starts) ++shown;
        out += static_cast<char>(c);
    }
    return out + (width > 3 ? "..." : width > 0 ? "~" : "");
}

size_t CountColumns(const std::string& text) {
    size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80 ? 1 : 0;
    return n;
}

// A cycle longer than the interval is marked, with the time spent waiting for another process
// (a long exchange that logged nothing: the instance's mutex was held, as for a bring-up).
std::string NoteCycle(const TableConsumer& table, int64_t tookMs) {
    if (tookMs <= table.intervalMs) return "";
    int64_t waitedMs = 0;
    for (size_t g = 0; g < table.gates->size(); ++g) {
        const GateOutcome& last = table.shown[g].last;
        if ((*table.gates)[g].gate.ready && !last.logged && last.elapsedMs >= 1000) waitedMs += last.elapsedMs;
    }
    std::string note = "   OVERRAN: took " + std::to_string(tookMs) + " ms";
    if (waitedMs > 0)
        note += ", of which " + std::to_string(waitedMs) + " ms waiting for another process using the instance";
    return note;
}
}   // namespace
