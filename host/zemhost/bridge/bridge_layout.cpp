/*
 * Turns a gate list and its scan into the node's devices, metrics and aliases, then feeds each
 * scan cycle into that layout. LayOutNode must run before the other two node functions:
 * TakeReadings follows the gate-to-metric and gate-to-device indices it stores, and CollectHealth
 * answers in the order of the health entries it builds. The link between these steps is position
 * in a vector, not a name, so reordering gates, devices, metrics or health afterwards breaks it.
 */
#include "host/zemhost/bridge/bridge_layout.h"
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include "host/zemhost/monitor/monitor_snapshot.h"
#include "include/codes.h"

bool ReadGateColumns(const std::string& listPath, const GateListEntry& entry, double& deadband, bool& writable,
                     std::string& why) {
    std::string where = listPath + ":" + std::to_string(entry.line) + ": ";
    deadband = 0;
    if (!entry.deadband.empty()) {
        char* end = nullptr;
        deadband = std::strtod(entry.deadband.c_str(), &end);
        // Written as !(deadband >= 0) so that "nan" is refused along with negatives; a number too
        // large for a double becomes infinity and is refused too. Text left over, as in "5x",
        // leaves end short of the terminator.
        if (*end != '\0' || !(deadband >= 0) || std::isinf(deadband)) {
            why = where + "deadband " + entry.deadband + ": not a number of 0 or more";
            return false;
        }
    }
    std::string w = entry.writable;
    std::transform(w.begin(), w.end(), w.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (w.empty() || w == "no" || w == "false" || w == "0") {
        writable = false;
    } else if (w == "yes" || w == "true" || w == "1") {
        writable = true;
    } else {
        why = where + "writable " + entry.writable + ": yes or no";
        return false;
    }
    return true;
}

void LayOutNode(BridgeNode& node, const std::vector<ScanGate>& gates) {
    // Aliases run on in one sequence, so none repeats within the node: the ten node metrics take 1
    // to 10, then a first gate that is a block of three takes 11 to 13, and the health metrics
    // follow the last gate.
    uint64_t alias = 1;
    for (size_t m = 0; m < nodeMetricCount; ++m) node.nodeAliases[m] = alias++;
    for (size_t g = 0; g < node.gates.size() && g < gates.size(); ++g) {
        BridgeGate& gate = node.gates[g];
        gate.gate = gates[g].gate;
        // A gate that is not ready joins no device and has no metrics, but keeps its place in
        // node.gates so that the indices still match the scan's.
        if (!gate.gate.ready) continue;
        // A cr of 255 is folded into 0, so those gates share the "driver" device with the gates of
        // CR 0.
        int cr = gate.gate.parsed.cr == 255 ? 0 : gate.gate.parsed.cr;
        auto found =
            std::find_if(node.devices.begin(), node.devices.end(), [cr](const BridgeDevice& d) { return d.cr == cr; });
        if (found == node.devices.end()) {
            BridgeDevice device;
            device.cr = cr;
            device.id = cr == 0 ? "driver" : "CR" + std::to_string(cr);
            node.devices.push_back(device);
            // push_back may move the vector's storage, so the iterator is taken afresh.
            found = node.devices.end() - 1;
        }
        gate.device = static_cast<size_t>(found - node.devices.begin());
        found->gates.push_back(g);
        double deadband = 0;
        bool writable = false;
        std::string unused;
        ReadGateColumns(node.options.gateList, gate.entry, deadband, writable, unused);
        uint32_t datatype = ChooseDataType(gate.gate.shape.type);
        // A deadband is kept only for the other data types; for these two the column's figure is
        // set aside.
        if (datatype == rarur::sparkplug::Boolean || datatype == rarur::sparkplug::String) deadband = 0;
        int elements = gate.gate.shape.isBlock ? gate.gate.shape.count : 1;
        for (int e = 0; e < elements; ++e) {
            MetricDefinition metric;
            metric.name = gate.gate.shape.isBlock ? gate.entry.name + "[" + std::to_string(e) + "]" : gate.entry.name;
            metric.alias = alias++;
            metric.datatype = datatype;
            metric.row = g;
            metric.element = gate.gate.shape.isBlock ? e : -1;
            metric.deadband = deadband;
            metric.writable = writable;
            metric.unit = gate.entry.unit;
            // Taken before the push, so the size is the index the metric is about to get.
            gate.metrics.push_back(node.metrics.size());
            node.metrics.push_back(metric);
        }
    }
    // Both sample vectors run parallel to node.metrics, so they can be sized only once the last
    // gate is laid out.
    node.current.assign(node.metrics.size(), TakeNullSample("not read yet", 0));
    node.published = node.current;
    for (const BridgeDevice& device : node.devices) {
        if (device.cr == 0) continue;
        HealthMetric health;
        health.cr = device.cr;
        health.aliasRequests = alias++;
        health.aliasFailures = alias++;
        health.aliasReplyP99 = alias++;
        node.health.push_back(health);
    }
}

void TakeReadings(BridgeNode& node, const ScanCycle& cycle) {
    std::vector<bool> failed(node.devices.size(), false);
    for (const ScanReading& reading : cycle.readings) {
        // A reading that names a gate outside the node's list is passed over.
        if (reading.gate >= node.gates.size()) continue;
        BridgeGate& gate = node.gates[reading.gate];
        uint64_t millis = static_cast<uint64_t>(reading.millis);
        for (size_t m : gate.metrics) {
            // One reading serves the whole gate: for a block, each metric's element picks its part
            // of the value, and -1 marks a gate that is not a block.
            const MetricDefinition& metric = node.metrics[m];
            node.current[m] = reading.hasValue && reading.outcome.result == resultDone
                                  ? TakeSample(reading.value, metric.element, metric.datatype, millis)
                                  : TakeNullSample(reading.outcome.reason, millis);
        }
        // A gate without metrics was never given a device and still holds index 0, so counting its
        // error would mark the wrong device down.
        if (reading.outcome.result == resultError && !gate.metrics.empty()) failed[gate.device] = true;
    }
    // Worked out anew each cycle, so a device comes back up after one cycle without errors. The
    // driver's device stays up whatever its gates returned.
    for (size_t d = 0; d < node.devices.size(); ++d) node.devices[d].up = !failed[d] || node.devices[d].cr == 0;
}

std::vector<uint64_t> CollectHealth(const BridgeNode& node, int instance) {
    MonitorSnapshot snapshot;
    if (TakeSnapshot(instance, snapshot) != SnapshotState::Taken) return {};
    std::vector<const CrCounters*> crs = ListCrs(snapshot.counters);
    std::vector<uint64_t> values;
    for (const HealthMetric& health : node.health) {
        auto found = std::find_if(crs.begin(), crs.end(),
                                  [&](const CrCounters* c) { return static_cast<int>(c->cr) == health.cr; });
        // A CR without counters still fills its three places, or later values would slide onto
        // another CR's aliases. With two CRs the result has seven values, the mutex waits last.
        if (found == crs.end()) {
            values.insert(values.end(), {0, 0, 0});
            continue;
        }
        values.push_back(CountRequests(**found));
        values.push_back(CountErrors(**found));
        values.push_back(EstimateReplyMicros(**found, 0.99));
    }
    values.push_back(snapshot.counters.mutexWaits);
    return values;
}
