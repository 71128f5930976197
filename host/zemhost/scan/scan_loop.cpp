// The scan's loop.
#include "host/zemhost/scan/scan_loop.h"
#include <algorithm>
#include <string>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "include/codes.h"

namespace {
bool ReadCycle(DriverSession& session, const std::vector<ScanGate>& gates, const ScanPlan& plan, ScanCycle& cycle,
               int& status);
void DoWrites(DriverSession& session, const std::vector<ScanGate>& gates, ScanWriteQueue& writes, int cycle,
              ScanConsumer& consumer, int& status);
ScanWrite DoWrite(DriverSession& session, const ScanGate& gate, const ScanWriteRequest& request, int cycle,
                  int& status);
void WaitInterval(int64_t cycleStart, int intervalMs);
}   // namespace

void SetUpScanGates(DriverSession& session, std::vector<ScanGate>& gates, int& status) {
    for (ScanGate& gate : gates) {
        if (WasInterrupted()) break;
        gate.setUp = SetUpGate(session, gate.gate);
        status = PickWorse(status, ChooseExitStatus(gate.setUp.result));
    }
}

void RunScanCycles(DriverSession& session, const std::vector<ScanGate>& gates, const ScanPlan& plan,
                   ScanWriteQueue& writes, ScanConsumer& consumer, int& status) {
    consumer.OnSetUp(ScanSetUp{gates, plan.intervalMs, plan.cycles});
    int number = 0;
    int completed = 0;   // cycles whose every gate was read
    // A consumer that can take no more (a pipe into head that was closed) ends the scan as
    // Ctrl-C does: the instance is still ended, where the default of the broken pipe would
    // kill the process.
    while (!WasInterrupted() && !consumer.HasStopped() && (plan.cycles == 0 || number < plan.cycles)) {
        ScanCycle cycle;
        cycle.number = ++number;
        int64_t cycleStart = ReadMonotonicMillis();
        cycle.millis = ReadWallClockMillis();
        cycle.complete = ReadCycle(session, gates, plan, cycle, status);
        if (cycle.complete) ++completed;
        cycle.readsTookMs = ReadMonotonicMillis() - cycleStart;
        consumer.OnCycle(cycle);
        if (!WasInterrupted()) DoWrites(session, gates, writes, number, consumer, status);
        // A cycle that took longer than its interval shows where the trend's spacing breaks:
        // the reads of a slow or failing station (retries, timeouts), the first cycle's board
        // bring-up.
        ScanCycleEnd end;
        end.number = number;
        end.tookMs = ReadMonotonicMillis() - cycleStart;
        end.intervalMs = plan.intervalMs;
        end.overrunMs = plan.intervalMs > 0 && end.tookMs > plan.intervalMs ? end.tookMs - plan.intervalMs : 0;
        end.millis = ReadWallClockMillis();
        consumer.OnCycleEnd(end);
        if (plan.cycles != 0 && number >= plan.cycles) break;
        WaitInterval(cycleStart, plan.intervalMs);
    }
    // An endless scan stopped before its first whole cycle did none of its work, and says so.
    bool cutShort = plan.cycles != 0 ? completed < plan.cycles : completed == 0;
    if (WasInterrupted() && cutShort) status = PickWorse(status, exitInterrupted);
    if (number > 0) consumer.OnEnd(ScanEnd{number, ReadWallClockMillis()});
}

namespace {
bool ReadCycle(DriverSession& session, const std::vector<ScanGate>& gates, const ScanPlan& plan, ScanCycle& cycle,
               int& status) {
    std::vector<int> failedCrs;   // with --skip-failed-cr: the CRs that failed in this cycle
    for (size_t g = 0; g < gates.size(); ++g) {
        const ScanGate& gate = gates[g];
        if (!gate.gate.ready) continue;
        if (WasInterrupted()) return false;
        ScanReading reading;
        reading.gate = g;
        int cr = gate.gate.parsed.cr;
        if (plan.skipFailedCr && std::find(failedCrs.begin(), failedCrs.end(), cr) != failedCrs.end()) {
            reading.exchanged = false;
            reading.outcome = GateOutcome{resultError, "not read: a gate of CR " + std::to_string(cr) +
                                                           " failed earlier in this cycle (--skip-failed-cr)"};
        } else {
            reading.outcome = ReadGate(session, gate.gate, reading.value);
            if (reading.outcome.result == resultError && cr != 255) failedCrs.push_back(cr);
        }
        status = PickWorse(status, ChooseExitStatus(reading.outcome.result));
        reading.millis = ReadWallClockMillis();
        reading.hasValue = reading.outcome.result == 0;
        // An exchange that logged nothing and yet took long waited for another process.
        if (!reading.outcome.logged && reading.outcome.elapsedMs >= 1000) reading.waitedMs = reading.outcome.elapsedMs;
        cycle.readings.push_back(reading);
    }
    return true;
}

void DoWrites(DriverSession& session, const std::vector<ScanGate>& gates, ScanWriteQueue& writes, int cycle,
              ScanConsumer& consumer, int& status) {
    for (const ScanWriteRequest& request : TakeScanWrites(writes)) {
        if (request.gate >= gates.size()) continue;
        consumer.OnWrite(DoWrite(session, gates[request.gate], request, cycle, status));
    }
}

ScanWrite DoWrite(DriverSession& session, const ScanGate& gate, const ScanWriteRequest& request, int cycle,
                  int& status) {
    ScanWrite write;
    write.cycle = cycle;
    write.gate = request.gate;
    write.asked = "write " + request.name + " = " + request.valueText;
    if (!gate.gate.ready) {
        write.outcome = GateOutcome{1, "not done, the gate was refused"};
        status = PickWorse(status, exitRefused);
    } else {
        std::string why;
        if (!ParseValueText(gate.gate.shape, request.valueText, write.value, why)) {
            write.outcome = GateOutcome{1, why};
            status = PickWorse(status, exitUsage);
        } else {
            write.outcome = WriteGate(session, gate.gate, write.value);
            write.exchanged = true;
            write.hasValue = true;
            status = PickWorse(status, ChooseExitStatus(write.outcome.result));
        }
    }
    write.millis = ReadWallClockMillis();
    if (!gate.gate.ready)
        write.summary = write.asked + ": " + write.outcome.reason;
    else
        write.summary =
            write.asked + ": " +
            (write.outcome.result == 0 ? "done" : NameStatus(write.outcome.result) + ", " + write.outcome.reason);
    return write;
}

// Cycles start one interval apart; a cycle that overran (the first one carries the board's
// bring-up) is followed by a whole interval, so that two cycles are never closer than that.
void WaitInterval(int64_t cycleStart, int intervalMs) {
    int64_t until = cycleStart + intervalMs;
    int64_t now = ReadMonotonicMillis();
    if (until < now) until = now + intervalMs;
    for (;;) {
        int64_t left = until - ReadMonotonicMillis();
        if (left <= 0 || WasInterrupted()) return;
        SleepMillis(static_cast<int>(left < 50 ? left : 50));
    }
}
}   // namespace
