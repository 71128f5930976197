// The commands of zemhost; each returns its exit status.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/output/output_file.h"
#include "host/zemhost/output/scan_output.h"

// How read, state and info print: a table as today, or records as scan writes them (Table,
// Csv or Jsonl of ScanFormat), to standard output or --output.
struct ListOptions {
    ScanFormat format = ScanFormat::Table;
    OutputSettings output;
};

int RunInfo(const HostOptions& options, const ListOptions& list);
// zemhost --version: zemhost's version and the driver's version lines (from a cold start).
int RunVersion(const HostOptions& options);
int RunRead(const HostOptions& options, const std::vector<std::string>& gates, const ListOptions& list);
int RunWrite(const HostOptions& options, const std::vector<std::string>& assignments);
int RunWarmStart(const HostOptions& options, int cr);
// probes: gates whose read shows that a CR's station answers (by their letter).
int RunState(const HostOptions& options, const std::vector<int>& crs, const std::vector<std::string>& probes,
             const ListOptions& list);
// The same within an instance already started (zemhost shell).
int WarmStartInSession(DriverSession& session, int instance, int cr);
// The states go to output (opened by the caller) in the format given.
int StateInSession(DriverSession& session, int instance, const std::vector<int>& crs,
                   const std::vector<std::string>& probes, OutputTarget& output, ScanFormat format);

struct PlotOptions {
    std::string scanFile;
    std::string imageFile;   // .png or .svg
    std::string gnuplot = "gnuplot";
    int width = 1000;
    int panelHeight = 150;
};
int RunPlot(const PlotOptions& plot);
// The card library and the driver as a host would load them, and the instance's file.
int RunCheck(const HostOptions& options);

struct ScanOptions {
    std::string gateList;
    int intervalMs = 1000;
    int cycles = 0;   // 0: until interrupted
    std::vector<std::string> writes;
    ScanFormat format = ScanFormat::Table;
    OutputSettings output;
    bool skipFailedCr = false;   // a CR's gates are left out for the rest of a cycle after one failed
};
int RunScan(const HostOptions& options, const ScanOptions& scan);

// One instance, commands from the terminal or standard input.
int RunShell(const HostOptions& options);

// Checks the gates' texts before anything is loaded, so that a typo is a usage error.
bool CheckGateTexts(const std::vector<std::string>& gates, bool withValues, std::string& why);
