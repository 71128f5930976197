// Counting a scan's exchanges as they are done, and reporting them at its end.
#include <cstdio>
#include "host/zemhost/output/scan_consumers.h"
#include "host/zemhost/output/scan_output.h"

void StatisticsConsumer::OnSetUp(const ScanSetUp& setUp) {
    gates = &setUp.gates;
    counts.assign(setUp.gates.size(), ExchangeCounts{});
}

void StatisticsConsumer::OnCycle(const ScanCycle& cycle) {
    // A gate left out of the cycle was not asked of its station: no exchange to count.
    for (const ScanReading& reading : cycle.readings)
        if (reading.exchanged) CountExchange(counts[reading.gate], reading.outcome, false);
}

void StatisticsConsumer::OnWrite(const ScanWrite& write) {
    if (write.exchanged) CountExchange(counts[write.gate], write.outcome, true);
}

// The records go where the scan's output goes; the summary under the table, and on standard
// error beside records or when the output cannot take it. A reader of standard output that
// went away (head) wants nothing more.
void StatisticsConsumer::OnEnd(const ScanEnd& end) {
    if (output.readerGone) return;
    std::vector<GateCounts> collected = CollectCounts();
    std::string records = FormatStatisticsRecords(collected, format, end.cycles, end.millis);
    if (!records.empty()) EmitRecord(output, end.millis, records);
    std::string summary = FormatStatisticsSummary(collected, end.cycles);
    if (format == ScanFormat::Table && EmitRecord(output, end.millis, summary)) return;
    if (output.readerGone) return;
    std::fputs(summary.c_str(), stderr);
    std::fflush(stderr);
}

std::vector<GateCounts> StatisticsConsumer::CollectCounts() const {
    std::vector<GateCounts> collected;
    if (!gates) return collected;
    for (size_t g = 0; g < gates->size(); ++g) {
        const ScanGate& gate = (*gates)[g];
        if (!gate.gate.ready) continue;
        int cr = gate.gate.parsed.cr;
        collected.push_back(GateCounts{gate.name, gate.gate.arg.address, cr == 255 ? -1 : cr, counts[g]});
    }
    return collected;
}
