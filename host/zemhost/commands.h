// The commands of zemhost; each returns its exit status.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/host_run.h"

int RunInfo(const HostOptions& options);
int RunRead(const HostOptions& options, const std::vector<std::string>& gates);
int RunWrite(const HostOptions& options, const std::vector<std::string>& assignments);
int RunWarmStart(const HostOptions& options, int cr);
// probes: gates whose read shows that a CR's station answers (by their letter).
int RunState(const HostOptions& options, const std::vector<int>& crs, const std::vector<std::string>& probes);
// The same within an instance already started (zemhost shell).
int WarmStartInSession(DriverSession& session, int instance, int cr);
int StateInSession(DriverSession& session, int instance, const std::vector<int>& crs,
                   const std::vector<std::string>& probes);

enum class ScanFormat { Table, Csv, Jsonl };
struct ScanOptions {
    std::string gateList;
    int intervalMs = 1000;
    int cycles = 0;   // 0: until interrupted
    std::vector<std::string> writes;
    ScanFormat format = ScanFormat::Table;
    bool skipFailedCr = false;   // a CR's gates are left out for the rest of a cycle after one failed
};
int RunScan(const HostOptions& options, const ScanOptions& scan);

// One instance, commands from the terminal or standard input.
int RunShell(const HostOptions& options);

// Checks the gates' texts before anything is loaded, so that a typo is a usage error.
bool CheckGateTexts(const std::vector<std::string>& gates, bool withValues, std::string& why);
