// The scan's loop: the gates set up once, read every interval, the waiting writes done
// between cycles, every step handed to a consumer (scan_consumer.h). Ctrl-C ends it between
// two reads.
#pragma once
#include <vector>
#include "host/zemhost/driver/driver_session.h"
#include "host/zemhost/scan/scan_consumer.h"
#include "host/zemhost/scan/scan_write_queue.h"

struct ScanPlan {
    int intervalMs = 1000;
    int cycles = 0;              // 0: until interrupted
    bool skipFailedCr = false;   // a CR's gates are left out for the rest of a cycle after one failed
};

// Sets each gate up with the driver, until interrupted; status takes the worse of each
// outcome's exit status.
void SetUpScanGates(DriverSession& session, std::vector<ScanGate>& gates, int& status);
// Runs the cycles; status as above, and exitInterrupted when Ctrl-C left the scan's work
// undone (fewer whole cycles than asked, or none of an endless scan).
void RunScanCycles(DriverSession& session, const std::vector<ScanGate>& gates, const ScanPlan& plan,
                   ScanWriteQueue& writes, ScanConsumer& consumer, int& status);
