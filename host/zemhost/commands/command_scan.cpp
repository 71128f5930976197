// zemhost scan: a gate list set up once and read every interval, with optional writes after
// the first cycle; shown as a table (redrawn in place on a terminal), as records of CSV or
// JSON lines, or as a wide CSV of one row per cycle; statistics at the end.
#include <cstdio>
#include <memory>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/gate_list.h"
#include "host/zemhost/output/scan_consumers.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/scan/scan_loop.h"

namespace {
bool PlanWrites(const ScanOptions& scan, const std::vector<ScanGate>& gates, std::vector<ScanWriteRequest>& writes,
                std::string& why);
bool CheckWriteValues(const std::vector<ScanGate>& gates, const std::vector<ScanWriteRequest>& writes);
std::unique_ptr<ScanConsumer> ChooseConsumer(const ScanOptions& scan, OutputTarget& output,
                                             const StatisticsConsumer& statistics);
}

int RunScan(const HostOptions& options, const ScanOptions& scan) {
    std::vector<GateListEntry> entries;
    std::string why;
    if (!ReadGateList(scan.gateList, entries, why)) {
        Complain(why);
        return exitUsage;
    }
    std::vector<ScanGate> gates;
    for (const GateListEntry& entry : entries) {
        ScanGate gate;
        gate.name = entry.name;
        if (!ParseGateArg(entry.gate, gate.gate.arg, why)) {
            Complain(scan.gateList + ":" + std::to_string(entry.line) + ": " + why);
            return exitUsage;
        }
        gates.push_back(gate);
    }
    std::vector<ScanWriteRequest> writes;
    if (!PlanWrites(scan, gates, writes, why)) {
        Complain(why);
        return exitUsage;
    }

    // The output is opened before the driver is, so that a path that cannot be written ends the
    // run at once rather than after the board's bring-up.
    OutputTarget output;
    DriverSession session;
    int status = exitDone;
    if (!OpenOutputAndHost(options, scan.output, output, session, true, status)) return status;
    SetUpScanGates(session, gates, status);
    if (!WasInterrupted() && !CheckWriteValues(gates, writes)) {
        CloseHost(session);
        CloseOutput(output);
        return exitUsage;
    }
    // The writes asked for on the command line wait for the first cycle's reads.
    ScanWriteQueue queue;
    for (const ScanWriteRequest& write : writes) PushScanWrite(queue, write);
    StatisticsConsumer statistics(output, scan.format);
    std::unique_ptr<ScanConsumer> shown = ChooseConsumer(scan, output, statistics);
    ScanConsumers consumers;
    consumers.consumers = {&statistics, shown.get()};
    ScanPlan plan{scan.intervalMs, scan.cycles, scan.skipFailedCr};
    RunScanCycles(session, gates, plan, queue, consumers, status);
    CloseHost(session);
    return FinishOutput(output, status);
}

namespace {
bool PlanWrites(const ScanOptions& scan, const std::vector<ScanGate>& gates, std::vector<ScanWriteRequest>& writes,
                std::string& why) {
    for (const std::string& text : scan.writes) {
        size_t eq = text.find('=');
        if (eq == std::string::npos || eq == 0) {
            why = "--write " + text + ": not NAME=VALUE";
            return false;
        }
        ScanWriteRequest write;
        write.name = text.substr(0, eq);
        write.valueText = text.substr(eq + 1);
        bool known = false;
        // A name of the list, or else an address of it.
        for (size_t i = 0; i < gates.size() && !known; ++i)
            if (gates[i].name == write.name) write.gate = i, known = true;
        for (size_t i = 0; i < gates.size() && !known; ++i)
            if (gates[i].gate.arg.address == write.name) write.gate = i, known = true;
        if (!known) {
            why = "--write " + text + ": no gate named " + write.name + " in " + scan.gateList;
            return false;
        }
        writes.push_back(write);
    }
    return true;
}

// A value can be judged only once its gate is set up; judged then, a typo ends the scan at
// once instead of showing under a table that runs on until Ctrl-C.
bool CheckWriteValues(const std::vector<ScanGate>& gates, const std::vector<ScanWriteRequest>& writes) {
    bool usable = true;
    for (const ScanWriteRequest& write : writes) {
        const ScanGate& row = gates[write.gate];
        GateValue value;
        std::string why;
        if (row.gate.ready && !ParseValueText(row.gate.shape, write.valueText, value, why)) {
            Complain("--write " + write.name + "=" + write.valueText + ": " + why);
            usable = false;
        }
    }
    return usable;
}

// The table, the long records or the wide CSV; the statistics are taken by every scan.
std::unique_ptr<ScanConsumer> ChooseConsumer(const ScanOptions& scan, OutputTarget& output,
                                             const StatisticsConsumer& statistics) {
    if (scan.format == ScanFormat::Wide) return std::make_unique<WideConsumer>(output);
    if (scan.format == ScanFormat::Table)
        return std::make_unique<TableConsumer>(output, statistics, scan.output.path.empty() && CanRedrawLines(stdout));
    return std::make_unique<RecordsConsumer>(output, scan.format);
}
}
