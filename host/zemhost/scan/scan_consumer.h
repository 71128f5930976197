// What a scan gives to whoever takes its results: the table on the screen, the CSV and JSON
// lines records, the wide CSV, the statistics, a bridge to a broker. The scan loop
// (scan_loop.h) sets the gates up once, reads them every interval and performs the writes
// asked for between cycles; it calls a consumer at each step with plain records, and knows
// nothing of files or formats.
//
// The calls, in order:
//   OnSetUp(setUp)     once, after the gates were set up (a refused gate is among them, not ready)
//   then for each cycle:
//     OnCycle(cycle)   the cycle's reads, one reading per ready gate read, in list order; a cycle
//                      cut short by Ctrl-C holds the gates read until then
//     OnWrite(write)   each write done after the cycle's reads (ScanWriteQueue)
//     OnCycleEnd(end)  the cycle is over: how long it took, and its overrun of the interval
//   OnEnd(end)         once after the last cycle, when at least one cycle ran
// A consumer that can take no more (a file that cannot be written, a reader that went away)
// says so with HasStopped, asked before each cycle: the scan then ends as on Ctrl-C.
// Every call comes on the loop's thread, between two exchanges with the driver. A consumer
// that wants values written (a command from a broker) adds them to the scan's ScanWriteQueue,
// from any thread: they are done after the next cycle's reads, and come back as OnWrite.
//
// A consumer is written by deriving from ScanConsumer and overriding the calls it needs:
//
//   struct PrintFailures : ScanConsumer {
//       const std::vector<ScanGate>* gates = nullptr;
//       void OnSetUp(const ScanSetUp& setUp) override { gates = &setUp.gates; }
//       void OnCycle(const ScanCycle& cycle) override {
//           for (const ScanReading& r : cycle.readings)
//               if (r.outcome.result != 0) std::printf("%s: %s\n", (*gates)[r.gate].name.c_str(), r.outcome.reason.c_str());
//       }
//   };
//
// Several consumers take the same scan through ScanConsumers, in the order they were added.
// The gates vector given to OnSetUp stays valid until OnEnd.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "host/zemhost/driver/gate.h"

// A gate of the scan's list, as it was set up.
struct ScanGate {
    std::string name;    // the list's name of the gate
    Gate gate;           // address, type, count; ready when the driver took it
    GateOutcome setUp;   // the set-up's outcome, the refusal's reason when not ready
};

struct ScanSetUp {
    const std::vector<ScanGate>& gates;
    int intervalMs = 0;
    int cycles = 0;   // 0: until interrupted
};

// One gate's read in a cycle.
struct ScanReading {
    size_t gate = 0;         // index into ScanSetUp::gates
    bool exchanged = true;   // false: not asked of the station (its CR failed earlier in the cycle)
    GateOutcome outcome;     // result (0: read), reason, response time, retries
    bool hasValue = false;   // the read gave a value
    GateValue value;
    int64_t millis = 0;   // wall clock, milliseconds since 1970, when the read ended
    // The read went well after waiting this long for another process using the instance (a
    // long exchange that logged nothing); 0 otherwise.
    int64_t waitedMs = 0;
};

struct ScanCycle {
    int number = 0;            // 1, 2, ...
    int64_t millis = 0;        // wall clock when the cycle began
    int64_t readsTookMs = 0;   // the reads' time, before any write
    bool complete = false;     // every ready gate was read
    std::vector<ScanReading> readings;
};

// One write done between cycles.
struct ScanWrite {
    int cycle = 0;            // done after this cycle's reads
    size_t gate = 0;          // index into ScanSetUp::gates
    std::string asked;        // "write NAME = VALUE", as it was asked for
    bool exchanged = false;   // the driver was called (the gate was ready, the value valid)
    GateOutcome outcome;      // result (0: done; 1: refused by zemhost), reason
    bool hasValue = false;    // the value could be read from the text
    GateValue value;
    int64_t millis = 0;
    std::string summary;   // "write NAME = VALUE: done", or why not
};

struct ScanCycleEnd {
    int number = 0;
    int64_t millis = 0;   // wall clock at the end
    int64_t tookMs = 0;   // reads and writes
    int intervalMs = 0;
    int64_t overrunMs = 0;   // how much longer than the interval the cycle took; 0 if not
};

struct ScanEnd {
    int cycles = 0;   // cycles begun
    int64_t millis = 0;
};

struct ScanConsumer {
    virtual ~ScanConsumer() = default;
    virtual void OnSetUp(const ScanSetUp&) {}
    virtual void OnCycle(const ScanCycle&) {}
    virtual void OnWrite(const ScanWrite&) {}
    virtual void OnCycleEnd(const ScanCycleEnd&) {}
    virtual void OnEnd(const ScanEnd&) {}
    virtual bool HasStopped() const { return false; }
};

// Hands each call to every consumer added, in order; stopped when one of them is.
struct ScanConsumers : ScanConsumer {
    std::vector<ScanConsumer*> consumers;
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnCycleEnd(const ScanCycleEnd& end) override;
    void OnEnd(const ScanEnd& end) override;
    bool HasStopped() const override;
};
