// The node's shape from its gate list (a device per CR, a metric per gate or block element,
// aliases), each cycle's reads into samples, and the instance's health figures.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"
#include "host/zemhost/driver_session.h"

// The optional columns of one entry: deadband (a number, 0 or more) and writable (yes, no,
// true, false, 1, 0 or empty). False with why, naming the file's line.
bool ReadGateColumns(const std::string& listPath, const GateListEntry& entry, double& deadband, bool& writable,
                     std::string& why);
// Devices and metrics of the gates that were set up; the node's metrics and the health
// metrics of each CR get their aliases.
void LayOutNode(BridgeNode& node);
// Reads every gate once; a gate of a CR that failed with an error earlier in the cycle is not
// read (a silent station would cost every gate its retries) and goes null with the reason.
// Marks each device up or down: down when a read of its gates failed with an error.
void ReadGates(DriverSession& session, BridgeNode& node);
// Requests, failures and reply p99 of each CR of the node, then the instance's mutex waits,
// from the driver's counters; empty when they cannot be read.
std::vector<uint64_t> CollectHealth(const BridgeNode& node, int instance);
