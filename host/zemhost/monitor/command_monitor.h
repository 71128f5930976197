// zemhost monitor: the live counters of an instance that another process runs.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

enum class MonitorFormat { Table, Jsonl };
struct MonitorOptions {
    bool once = false;
    int intervalMs = 1000;
    std::string format = "table";
    std::string prometheus;   // [ADDRESS:]PORT; empty: no endpoint
};

CLI::App* AddMonitorCommand(CLI::App& app, MonitorOptions& options);
int RunMonitor(int instance, const MonitorOptions& options);
