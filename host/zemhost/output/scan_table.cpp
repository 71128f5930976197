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
void DrawTable(TableConsumer& table, FILE* out);
std::string NoteCycle(const TableConsumer& table, int64_t tookMs);
}   // namespace

void TableConsumer::OnSetUp(const ScanSetUp& setUp) {
    gates = &setUp.gates;
    intervalMs = setUp.intervalMs;
    cycles = setUp.cycles;
    shown.clear();
    for (const ScanGate& gate : setUp.gates) shown.push_back(Shown{gate.setUp, ""});
    ListRefusedGates(setUp.gates, output.file);
}

void TableConsumer::OnCycle(const ScanCycle& cycle) {
    this->cycle = cycle.number;
    cycleMillis = cycle.millis;
    for (const ScanReading& reading : cycle.readings) {
        Shown& gate = shown[reading.gate];
        gate.last = reading.outcome;
        if (reading.hasValue) gate.valueText = FormatValue(reading.value, ValueStyle::Plain);
    }
    cycleNote = NoteCycle(*this, cycle.readsTookMs);
}

void TableConsumer::OnWrite(const ScanWrite& write) {
    writes.push_back("after cycle " + std::to_string(write.cycle) + ": " + write.summary);
}

void TableConsumer::OnCycleEnd(const ScanCycleEnd&) {
    FILE* out = SelectOutput(output, cycleMillis);
    if (out) DrawTable(*this, out);
}

namespace {
void DrawTable(TableConsumer& table, FILE* out) {
    // On a terminal each gate stays one line (long values are cut to the width), and a table
    // taller than the terminal is printed afresh, since it cannot be redrawn in place.
    int height = 0, columns = 0;
    bool sized = table.inPlace && MeasureTerminal(height, columns);
    // STATS: exchanges/failed and the mean response time, before the value, which may be cut.
    std::vector<GateCounts> counts = table.statistics.CollectCounts();
    std::vector<std::vector<std::string>> cells{{"NAME", "ADDRESS", "TYPE", "STATS", "VALUE"}};
    size_t counted = 0;
    for (size_t g = 0; g < table.gates->size(); ++g) {
        const ScanGate& gate = (*table.gates)[g];
        if (!gate.gate.ready) continue;
        const TableConsumer::Shown& shown = table.shown[g];
        std::string value =
            shown.last.result == 0 ? shown.valueText : NameStatus(shown.last.result) + ": " + shown.last.reason;
        cells.push_back({gate.name, gate.gate.arg.address, DescribeGateType(gate.gate),
                         FormatCountsColumn(counts[counted++].counts), value});
    }
    constexpr int fixedColumns = 4;
    size_t widths[fixedColumns] = {0, 0, 0, 0};
    for (const auto& line : cells)
        for (int c = 0; c < fixedColumns; ++c) widths[c] = std::max(widths[c], line[c].size());
    size_t used = widths[0] + widths[1] + widths[2] + widths[3] + 2 * fixedColumns;
    if (sized) {
        size_t valueRoom = used + 20 < static_cast<size_t>(columns) ? columns - used - 1 : 20;
        for (auto& line : cells)
            if (line[fixedColumns].size() > valueRoom)
                line[fixedColumns] = line[fixedColumns].substr(0, valueRoom - 3) + "...";
    }
    std::vector<std::string> lines;
    std::string head = "cycle " + std::to_string(table.cycle) +
                       (table.cycles ? " of " + std::to_string(table.cycles) : "") + "   " +
                       FormatIsoTimestamp(ReadWallClockMillis()) + "   every " + std::to_string(table.intervalMs) +
                       " ms" + table.cycleNote;
    lines.push_back(head);
    for (const auto& line : cells) {
        std::string text;
        for (int c = 0; c < fixedColumns; ++c) text += line[c] + std::string(widths[c] - line[c].size() + 2, ' ');
        lines.push_back(text + line[fixedColumns]);
    }
    for (const std::string& line : FormatCrLines(counts)) lines.push_back(line);
    for (const std::string& write : table.writes) lines.push_back(write);
    bool fits = !sized || static_cast<int>(lines.size()) < height;
    bool redraw = table.inPlace && fits && table.linesDrawn > 0 && CountTerminalWrites() == table.writesAtDraw;
    if (redraw) MoveUpLines(out, table.linesDrawn);
    for (const std::string& line : lines) {
        if (table.inPlace) EraseLine(out);
        std::fprintf(out, "%s\n", line.c_str());
    }
    if (redraw && table.linesDrawn > static_cast<int>(lines.size())) EraseBelow(out);
    if (!table.inPlace) std::fprintf(out, "\n");
    std::fflush(out);
    table.linesDrawn = static_cast<int>(lines.size());
    table.writesAtDraw = CountTerminalWrites();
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
