// A scan as a wide CSV: one row per cycle, written when the cycle is over (with its overrun).
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/scan_consumers.h"

void WideConsumer::OnSetUp(const ScanSetUp& setUp) {
    ListRefusedGates(setUp.gates, nullptr);
    for (const ScanGate& gate : setUp.gates) {
        if (!gate.gate.ready) continue;
        columns.push_back(WideGate{gate.name, gate.gate.arg.isBlock, gate.gate.arg.count});
    }
    SetOutputHeader(output, FormWideHeader(columns));
}

// The readings are those of the ready gates in list order, the columns' order; a cycle cut
// short leaves the cells of the gates not read empty.
void WideConsumer::OnCycle(const ScanCycle& cycle) {
    this->cycle = cycle.number;
    cycleMillis = cycle.millis;
    cells.clear();
    for (const ScanReading& reading : cycle.readings) cells.push_back(WideCell{reading.hasValue, reading.value, !reading.exchanged});
}

// The row has no place for a write: it is said on standard error.
void WideConsumer::OnWrite(const ScanWrite& write) { Complain(write.summary); }

void WideConsumer::OnCycleEnd(const ScanCycleEnd& end) {
    EmitRecord(output, cycleMillis, FormWideRow(cycleMillis, cycle, columns, cells, end.overrunMs));
}
