// The scan's consumers that write to zemhost's output (scan/scan_consumer.h): the table, the
// long records (CSV or JSON lines, scan_output.h), the wide CSV of a row per cycle, and the
// statistics at the end. A scan takes the statistics and one of the other three.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/output/output_file.h"
#include "host/zemhost/output/scan_output.h"
#include "host/zemhost/output/scan_statistics.h"
#include "host/zemhost/scan/scan_consumer.h"

// Each gate's counts of reads and writes, and at the end the statistics as records (CSV or
// JSON lines) and as a summary for the user (ReportStatistics).
struct StatisticsConsumer : ScanConsumer {
    StatisticsConsumer(OutputTarget& output, ScanFormat format) : output(output), format(format) {}
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnEnd(const ScanEnd& end) override;
    // The counts of the ready gates so far, in list order.
    std::vector<GateCounts> CollectCounts() const;

    OutputTarget& output;
    ScanFormat format;
    const std::vector<ScanGate>* gates = nullptr;
    std::vector<ExchangeCounts> counts;   // by gate index
};

// The table of the gates' last values, drawn after each cycle: redrawn in place on a terminal
// (inPlace), printed afresh otherwise. Its STATS column and CR lines come from statistics,
// which must take each step before the table does.
struct TableConsumer : ScanConsumer {
    TableConsumer(OutputTarget& output, const StatisticsConsumer& statistics, bool inPlace)
        : output(output), statistics(statistics), inPlace(inPlace) {}
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnCycleEnd(const ScanCycleEnd& end) override;
    bool HasStopped() const override { return HasOutputFailed(output); }

    struct Shown {
        GateOutcome last;
        std::string valueText;   // the last value read
        int readInCycle = 0;     // the cycle that read it last
    };
    OutputTarget& output;
    const StatisticsConsumer& statistics;
    bool inPlace = false;
    const std::vector<ScanGate>* gates = nullptr;
    int intervalMs = 0;
    int cycles = 0;
    std::vector<Shown> shown;          // by gate index
    std::vector<std::string> writes;   // "after cycle N: write ...: done", in order
    int cycle = 0;
    int64_t cycleMillis = 0;
    std::string cycleNote;   // the cycle overran, or waited for another process
    int linesDrawn = 0;
    uint64_t writesAtDraw = 0;
    int drawnRows = 0;      // the terminal's size at the last draw: a change redraws the screen
    int drawnColumns = 0;
};

// One record per read, write done and overrun, as CSV (format Csv, with its header) or JSON lines.
struct RecordsConsumer : ScanConsumer {
    RecordsConsumer(OutputTarget& output, ScanFormat format) : output(output), format(format) {}
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnCycleEnd(const ScanCycleEnd& end) override;
    bool HasStopped() const override { return HasOutputFailed(output); }

    OutputTarget& output;
    ScanFormat format;
    const std::vector<ScanGate>* gates = nullptr;
};

// One row per cycle, a column per ready gate (a block's elements in columns of their own).
struct WideConsumer : ScanConsumer {
    explicit WideConsumer(OutputTarget& output) : output(output) {}
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnCycleEnd(const ScanCycleEnd& end) override;
    bool HasStopped() const override { return HasOutputFailed(output); }

    OutputTarget& output;
    std::vector<WideGate> columns;
    std::vector<WideCell> cells;   // the cycle's, in the columns' order
    int cycle = 0;
    int64_t cycleMillis = 0;
};

// The gates the driver refused: "NAME (TEXT) STATUS: REASON", printed to out, or said on
// standard error when out is null.
void ListRefusedGates(const std::vector<ScanGate>& gates, OutputTarget* out);
