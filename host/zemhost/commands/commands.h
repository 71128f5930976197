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
// verify: each gate read back after its write; a value it did not keep makes the status 1.
int RunWrite(const HostOptions& options, const std::vector<std::string>& assignments, bool verify);
int RunWarmStart(const HostOptions& options, int cr);
// False, with the reason said, for a CR the instance's file does not define.
bool CheckWarmStartCr(int instance, int cr);
// probes: gates whose read shows that a CR's station answers (by their letter).
int RunState(const HostOptions& options, const std::vector<int>& crs, const std::vector<std::string>& probes,
             const ListOptions& list);
// The same within an instance already started (zemhost shell).
int WarmStartInSession(DriverSession& session, int instance, int cr);
// The states go to output (opened by the caller) in the format given; askedCardTable (when
// given) tells whether the auto-check gate had to be set up for it.
int StateInSession(DriverSession& session, int instance, const std::vector<int>& crs,
                   const std::vector<std::string>& probes, OutputTarget& output, ScanFormat format,
                   bool* askedCardTable);

struct PlotOptions {
    std::string scanFile;
    std::string imageFile;   // .png or .svg
    std::string gnuplot = "gnuplot";
    int width = 1000;
    int panelHeight = 150;
    std::vector<std::string> gates;   // lists of gate names, comma-separated; empty: every gate
    std::string from, to;             // the time window; empty: the whole file
    std::string gateList;             // the scan's gate list, for the gates' units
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

// One instance, commands from the terminal or standard input; with an output file, every
// read, write and watch cycle is recorded there as well (Csv or Jsonl of ScanFormat).
struct ShellOptions {
    OutputSettings output;
    ScanFormat format = ScanFormat::Csv;
};
int RunShell(const HostOptions& options, const ShellOptions& shell);

// Checks the gates' texts before anything is loaded, so that a typo is a usage error.
bool CheckGateTexts(const std::vector<std::string>& gates, bool withValues, std::string& why);
