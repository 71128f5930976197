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
bool IsIpv4Address(const std::string& text);
bool IsBracketedIpv6Address(const std::string& text);
void SayNotRunning(int instance, SnapshotState state, const MonitorSnapshot& snapshot);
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
            if (options.once || state != shownState) SayNotRunning(instance, state, now);
            if (options.once) return state == SnapshotState::Damaged ? exitError : exitRefused;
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
// unless an address says so. The web server takes a list of ports with flags of their own
// (8080,9090, +8080 for every family, 8443s): anything but one address and one port would
// open ports the user did not ask for, on every interface, so that is refused.
bool ChoosePrometheusAddress(const std::string& given, std::string& address, std::string& why) {
    why = "--prometheus takes one [ADDRESS:]PORT (ADDRESS an IPv4 address or an IPv6 one in brackets, PORT from 1 "
          "to 65535), not '" + given + "'";
    const size_t colon = given.rfind(':');
    const std::string host = colon == std::string::npos ? defaultPrometheusHost : given.substr(0, colon);
    const std::string port = colon == std::string::npos ? given : given.substr(colon + 1);
    const bool digits = !port.empty() && port.size() <= 5 && port.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoi(port) < 1 || std::stoi(port) > 65535) return false;
    if (!IsIpv4Address(host) && !IsBracketedIpv6Address(host)) return false;
    address = host + ":" + std::to_string(std::stoi(port));
    why.clear();
    return true;
}

// Four decimal numbers from 0 to 255, dot-separated.
bool IsIpv4Address(const std::string& text) {
    int parts = 0;
    size_t at = 0;
    while (at <= text.size()) {
        size_t end = text.find('.', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(part) > 255)
            return false;
        ++parts;
        at = end + 1;
    }
    return parts == 4;
}

// [hex digits and colons, with an embedded IPv4 tail allowed], as the web server takes it.
bool IsBracketedIpv6Address(const std::string& text) {
    if (text.size() < 4 || text.front() != '[' || text.back() != ']') return false;
    const std::string inner = text.substr(1, text.size() - 2);
    return inner.find(':') != std::string::npos && inner.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos;
}

void SayNotRunning(int instance, SnapshotState state, const MonitorSnapshot& snapshot) {
    if (state == SnapshotState::NotRunning)
        Complain("no process runs instance " + std::to_string(instance) + " (no live holder of " +
                 InstanceMutexName(instance) + ")");
    else if (state == SnapshotState::Foreign)
        Complain("instance " + std::to_string(instance) + (snapshot.ownerRuns ? " is run by user " : " belongs to user ") +
                 snapshot.owner + "; its counters are readable only by that user");
    else if (state == SnapshotState::Damaged)
        Complain("the counters of instance " + std::to_string(instance) + " fail their checks, so they are not shown: " +
                 snapshot.damage);
    else
        Complain("instance " + std::to_string(instance) + " runs a driver that keeps no counters of this version");
}
}
