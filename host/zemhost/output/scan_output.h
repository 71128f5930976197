// The records of a scan. The long forms (CSV and JSON lines) hold one record per event: a
// gate read, a write done after the first cycle, a cycle that overran its interval, and at the
// end the statistics (scan_statistics.h). The wide
// CSV holds one row per cycle, a column per gate (a block's elements in columns of their
// own), as a spreadsheet or a plotting tool takes a trend.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/zemhost/driver/gate_value.h"

enum class ScanFormat { Table, Csv, Jsonl, Wide };

struct ScanRecord {
    int64_t millis = 0;
    int cycle = 0;
    const char* event = "read";   // read, write or overrun (statistics: scan_statistics.h)
    std::string name;
    std::string address;
    std::string type;
    int32_t result = 0;
    bool skipped = false;   // not asked of the station (--skip-failed-cr): status skipped, not error
    bool hasValue = false;
    GateValue value;
    std::string reason;
    // A read that went well after waiting this long for another process using the instance;
    // told in the reason (CSV) or as waited_ms (JSON lines).
    int64_t waitedMs = 0;
};

// The CSV header, with its line end.
std::string FormLongHeader();
// One record with its line end, as CSV or as a JSON line.
std::string FormLongRecord(ScanFormat format, const ScanRecord& record);

struct WideGate {
    std::string name;
    bool isBlock = false;
    int32_t count = 1;
};

struct WideCell {
    bool ok = false;   // false: the read failed, the cell stays empty
    GateValue value;
    bool skipped = false;   // not read, as its CR failed earlier in the cycle
};

// time,cycle, a column per gate or element, failed (the names of the gates whose read failed
// in the cycle, separated by ';'), skipped (those left out as their CR failed earlier in the
// cycle, --skip-failed-cr) and overrun_ms (how much longer than the interval the cycle took).
std::string FormWideHeader(const std::vector<WideGate>& gates);
std::string FormWideRow(int64_t millis, int cycle, const std::vector<WideGate>& gates,
                        const std::vector<WideCell>& cells, int64_t overrunMs);
