// A scan as long records: one per read, per write done and per overrun, as CSV or JSON lines.
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_consumers.h"

namespace {
ScanRecord FormGateRecord(const ScanGate& gate, int cycle, const char* event);
}   // namespace

void RecordsConsumer::OnSetUp(const ScanSetUp& setUp) {
    gates = &setUp.gates;
    ListRefusedGates(setUp.gates, nullptr);
    if (format == ScanFormat::Csv) SetOutputHeader(output, FormLongHeader());
}

void RecordsConsumer::OnCycle(const ScanCycle& cycle) {
    for (const ScanReading& reading : cycle.readings) {
        ScanRecord record = FormGateRecord((*gates)[reading.gate], cycle.number, "read");
        record.millis = reading.millis;
        record.result = reading.outcome.result;
        record.skipped = !reading.exchanged;
        record.hasValue = reading.hasValue;
        record.value = reading.value;
        if (!reading.hasValue) record.reason = reading.outcome.reason;
        if (reading.hasValue) record.waitedMs = reading.waitedMs;
        EmitRecord(output, record.millis, FormLongRecord(format, record));
    }
}

// The record carries the write; a failed one is said on standard error as well, where the
// user running the scan sees it.
void RecordsConsumer::OnWrite(const ScanWrite& write) {
    ScanRecord record = FormGateRecord((*gates)[write.gate], write.cycle, "write");
    record.millis = write.millis;
    record.result = write.outcome.result;
    record.hasValue = write.hasValue;
    record.value = write.value;
    record.reason = write.outcome.reason;
    EmitRecord(output, record.millis, FormLongRecord(format, record));
    if (record.result != 0) Complain(write.summary);
}

void RecordsConsumer::OnCycleEnd(const ScanCycleEnd& end) {
    if (end.overrunMs == 0) return;
    ScanRecord record;
    record.millis = end.millis;
    record.cycle = end.number;
    record.event = "overrun";
    record.hasValue = true;
    record.value.integers.push_back(end.overrunMs);
    record.reason = "the cycle took " + std::to_string(end.tookMs) + " ms, the interval is " +
                    std::to_string(end.intervalMs) + " ms";
    EmitRecord(output, record.millis, FormLongRecord(format, record));
}

namespace {
ScanRecord FormGateRecord(const ScanGate& gate, int cycle, const char* event) {
    ScanRecord record;
    record.cycle = cycle;
    record.event = event;
    record.name = gate.name;
    record.address = gate.gate.arg.address;
    record.type = DescribeGateType(gate.gate);
    return record;
}
}   // namespace
