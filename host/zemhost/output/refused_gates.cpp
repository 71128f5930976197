// The gates a scan could not set up.
#include <cstdio>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_consumers.h"

void ListRefusedGates(const std::vector<ScanGate>& gates, OutputTarget* out) {
    for (const ScanGate& gate : gates) {
        if (gate.gate.ready) continue;
        std::string reason = gate.setUp.reason.empty() ? "not set up" : gate.setUp.reason;
        std::string text = gate.name + " (" + gate.gate.arg.text + ") " + NameStatus(gate.setUp.result) + ": " + reason;
        if (out)
            WriteOutput(*out, text + "\n");
        else
            Complain(text);
    }
}
