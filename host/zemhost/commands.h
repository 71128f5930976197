// The commands of zemhost; each returns its exit status.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/host_run.h"

int RunInfo(const HostOptions& options);
int RunRead(const HostOptions& options, const std::vector<std::string>& gates);
int RunWrite(const HostOptions& options, const std::vector<std::string>& assignments);
int RunWarmStart(const HostOptions& options, int cr);
int RunState(const HostOptions& options, const std::vector<int>& crs);
// The card library and the driver as a host would load them, and the instance's file.
int RunCheck(const HostOptions& options);

enum class ScanFormat { Table, Csv, Jsonl };
struct ScanOptions {
    std::string gateList;
    int intervalMs = 1000;
    int cycles = 0;   // 0: until interrupted
    std::vector<std::string> writes;
    ScanFormat format = ScanFormat::Table;
};
int RunScan(const HostOptions& options, const ScanOptions& scan);

// Checks the gates' texts before anything is loaded, so that a typo is a usage error.
bool CheckGateTexts(const std::vector<std::string>& gates, bool withValues, std::string& why);
