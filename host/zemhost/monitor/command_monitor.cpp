#include "host/zemhost/monitor/command_monitor.h"

#include <cstdio>
#include <string>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/monitor/monitor_table.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/terminal.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/monitor/prometheus_export.h"

namespace {
constexpr const char* defaultPrometheusHost = "127.0.0.1";

int Show(int instance, const MonitorOptions& options, const MonitorSnapshot& now, const MonitorSnapshot* before,
         int shownLines);
bool ChoosePrometheusAddress(const std::string& given, std::string& address, std::string& why);
void SayNotRunning(int instance, SnapshotState state);
}

CLI::App* AddMonitorCommand(CLI::App& app, MonitorOptions& options) {
    CLI::App* monitor = app.add_subcommand("monitor", "show the live counters of an instance another process runs");
    monitor->add_flag("--once", options.once, "one snapshot, then exit");
    monitor->add_option("--interval", options.intervalMs, "ms between snapshots")->capture_default_str()
        ->check(CLI::Range(10, 86400000))->option_text("MS (1000)");
    monitor->add_option("--format", options.format, "output form (default table)")
        ->check(CLI::IsMember({"table", "jsonl"}))->option_text("table|jsonl");
    monitor->add_option("--prometheus", options.prometheus,
                        "serve the counters for Prometheus at [ADDRESS:]PORT (default address 127.0.0.1)")
        ->option_text("[ADDRESS:]PORT");
    return monitor;
}

// Watches without taking the instance mutex or starting anything: the counters are read
// from the instance's shared bytes, opened read-only for each snapshot.
int RunMonitor(int instance, const MonitorOptions& options) {
    if (!options.prometheus.empty()) {
        std::string address, why;
        if (!ChoosePrometheusAddress(options.prometheus, address, why)) {
            Complain(why);
            return exitUsage;
        }
        if (!HavePrometheusExport()) {
            Complain("this build of zemhost has no Prometheus endpoint (prometheus-cpp was not found)");
            return exitError;
        }
        return ServePrometheus(instance, address);
    }
    MonitorSnapshot snapshots[2];
    bool havePrevious = false;
    int shownLines = 0;
    SnapshotState shownState = SnapshotState::Taken;
    for (int turn = 0;; turn ^= 1) {
        MonitorSnapshot& now = snapshots[turn];
        const SnapshotState state = TakeSnapshot(instance, now);
        if (state != SnapshotState::Taken) {
            if (options.once || state != shownState) SayNotRunning(instance, state);
            if (options.once) return exitRefused;
            havePrevious = false;
            shownLines = 0;
        } else {
            shownLines = Show(instance, options, now, havePrevious ? &snapshots[turn ^ 1] : nullptr, shownLines);
            havePrevious = true;
            if (options.once) return exitDone;
        }
        shownState = state;
        for (int waited = 0; waited < options.intervalMs && !WasInterrupted(); waited += 10) SleepMillis(10);
        if (WasInterrupted()) return exitDone;
    }
}

namespace {
// Returns the lines the table took where it is redrawn in place, else 0.
int Show(int instance, const MonitorOptions& options, const MonitorSnapshot& now, const MonitorSnapshot* before,
         int shownLines) {
    int lines = 0;
    if (options.format == "jsonl") {
        std::fputs(FormatMonitorJson(instance, now, before).c_str(), stdout);
    } else {
        // On a terminal that can move its cursor the table is drawn again over the last one;
        // elsewhere the snapshots follow one another, a blank line apart.
        const std::string table = FormatMonitorTable(instance, now, before);
        const bool redraw = !options.once && CanRedrawLines(stdout);
        if (redraw && shownLines > 0) {
            MoveUpLines(stdout, shownLines);
            EraseBelow(stdout);
        }
        std::fputs(table.c_str(), stdout);
        if (redraw)
            for (char c : table) lines += c == '\n';
        else if (!options.once)
            std::fputs("\n", stdout);
    }
    std::fflush(stdout);
    return lines;
}

// A bare port is served on the loopback only: the counters are no business of the network
// unless an address says so.
bool ChoosePrometheusAddress(const std::string& given, std::string& address, std::string& why) {
    const size_t colon = given.rfind(':');
    const std::string host = colon == std::string::npos ? defaultPrometheusHost : given.substr(0, colon);
    const std::string port = colon == std::string::npos ? given : given.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535 || host.empty()) {
        why = "--prometheus takes [ADDRESS:]PORT with a port from 1 to 65535, not '" + given + "'";
        return false;
    }
    address = host + ":" + port;
    return true;
}

void SayNotRunning(int instance, SnapshotState state) {
    char text[160];
    if (state == SnapshotState::NotRunning)
        std::snprintf(text, sizeof text, "no process runs instance %d (no live holder of %s)", instance,
                      InstanceMutexName(instance).c_str());
    else
        std::snprintf(text, sizeof text, "instance %d runs a driver that keeps no counters of this version", instance);
    Complain(text);
}
}
