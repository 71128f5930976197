// Counting a scan's exchanges as they are done, and reporting them at its end.
#include "host/zemhost/output/scan_consumers.h"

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

void StatisticsConsumer::OnEnd(const ScanEnd& end) {
    if (HasOutputFailed(output)) return;
    ReportStatistics(CollectCounts(), format, end.cycles, end.millis, SelectOutput(output, end.millis));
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
