// What a scan did, per gate and per CR: reads and writes done and failed, the driver's
// retries, and the response time of the calls (min, mean, max), as mbpoll gives at its end.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include "host/zemhost/driver/gate.h"

struct ExchangeCounts {
    long reads = 0;
    long readFailures = 0;
    long writes = 0;
    long writeFailures = 0;
    long retries = 0;
    long timed = 0;
    int64_t minMicros = 0;
    int64_t maxMicros = 0;
    int64_t totalMicros = 0;
};

// A call that brought the board up counts, but its time does not.
void CountExchange(ExchangeCounts& counts, const GateOutcome& outcome, bool isWrite);
void AddCounts(ExchangeCounts& into, const ExchangeCounts& from);
// "12 reads (1 failed), 1 write, 9 retries, 0.2/0.4/51.0 ms" (the times to a tenth of a millisecond)
std::string FormatCounts(const ExchangeCounts& counts);
// The fields as "reads=12 read_failures=1 ..." (a CSV value) or as JSON members; the times
// in microseconds (min_us, mean_us, max_us) and in milliseconds to a tenth (min_ms ...).
std::string FormatCountsFields(const ExchangeCounts& counts);
std::string FormatCountsJson(const ExchangeCounts& counts);

// The statistics of a scan's gates, for its end (or Ctrl-C): per gate and per CR, as records
// of event statistics in the scan's CSV or JSON lines (the wide CSV, a row per cycle, has
// none), and as a summary for the user (under a table, where the table goes; standard error
// beside records, or where the output cannot take them).
enum class ScanFormat;
struct GateCounts {
    std::string name;
    std::string address;
    int cr = -1;   // -1: a control gate
    ExchangeCounts counts;
};
// The records, in the scan's CSV or JSON lines; empty for the table and the wide CSV.
std::string FormatStatisticsRecords(const std::vector<GateCounts>& gates, ScanFormat format, int cycles,
                                    int64_t millis);
std::string FormatStatisticsSummary(const std::vector<GateCounts>& gates, int cycles);
// The gate's column in the table: "reads/failed mean ms".
std::string FormatCountsColumn(const ExchangeCounts& counts);
// "CR 1: ..." lines, one per CR of the gates.
std::vector<std::string> FormatCrLines(const std::vector<GateCounts>& gates);
