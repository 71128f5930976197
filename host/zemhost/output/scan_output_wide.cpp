#include "host/zemhost/output/scan_output.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/timestamp.h"

namespace {
std::string FormElement(const GateValue& value, size_t k);
}

std::string FormWideHeader(const std::vector<WideGate>& gates) {
    std::string line = "time,cycle";
    for (const WideGate& gate : gates) {
        if (!gate.isBlock) {
            line += ',';
            line += QuoteCsvField(gate.name);
            continue;
        }
        for (int32_t k = 0; k < gate.count; ++k) {
            line += ',';
            line += QuoteCsvField(gate.name + '[' + std::to_string(k) + ']');
        }
    }
    return line + ",failed,skipped,overrun_ms\n";
}

std::string FormWideRow(int64_t millis, int cycle, const std::vector<WideGate>& gates,
                        const std::vector<WideCell>& cells, int64_t overrunMs) {
    std::string line = FormatIsoTimestamp(millis) + "," + std::to_string(cycle);
    std::string failed, skipped;
    for (size_t g = 0; g < gates.size(); ++g) {
        const WideGate& gate = gates[g];
        const WideCell* cell = g < cells.size() ? &cells[g] : nullptr;
        bool ok = cell && cell->ok;
        if (!ok && cell && cell->skipped) skipped += (skipped.empty() ? "" : ";") + gate.name;
        else if (!ok) failed += (failed.empty() ? "" : ";") + gate.name;
        if (!gate.isBlock) {
            line += ',';
            if (ok) line += FormatCsvValue(cell->value);
            continue;
        }
        for (int32_t k = 0; k < gate.count; ++k) {
            line += ',';
            if (ok) line += FormElement(cell->value, static_cast<size_t>(k));
        }
    }
    return line + "," + QuoteCsvField(failed) + "," + QuoteCsvField(skipped) + "," + std::to_string(overrunMs) + "\n";
}

namespace {
// Element k of a block, empty when the station sent fewer.
std::string FormElement(const GateValue& value, size_t k) {
    GateValue one;
    one.isReal = value.isReal;
    if (value.isReal) {
        if (k >= value.reals.size()) return "";
        one.reals.push_back(value.reals[k]);
    } else {
        if (k >= value.integers.size()) return "";
        one.integers.push_back(value.integers[k]);
    }
    return FormatValue(one, ValueStyle::Plain);
}
}
