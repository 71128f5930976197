// The node's shape from its gate list (a device per CR, a metric per gate or block element,
// aliases), each cycle's reads into samples, and the instance's health figures.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"
#include "host/zemhost/scan/scan_consumer.h"

// The optional columns of one entry: deadband (a number, 0 or more) and writable (yes, no,
// true, false, 1, 0 or empty). False with why, naming the file's line.
bool ReadGateColumns(const std::string& listPath, const GateListEntry& entry, double& deadband, bool& writable,
                     std::string& why);
// Devices and metrics of the gates the scan set up (node.gates holds their list entries, in the
// scan's order); the node's metrics and the health metrics of each CR get their aliases.
void LayOutNode(BridgeNode& node, const std::vector<ScanGate>& gates);
// A cycle's readings as samples: a value, or a null with the reason of the failed read (a gate
// of a CR that failed earlier in the cycle was not asked). Marks each device up or down: down
// when a read of its gates failed with an error (no reply, connection down).
void TakeReadings(BridgeNode& node, const ScanCycle& cycle);
// Requests, failures and reply p99 of each CR of the node, then the instance's mutex waits,
// from the driver's counters; empty when they cannot be read.
std::vector<uint64_t> CollectHealth(const BridgeNode& node, int instance);
