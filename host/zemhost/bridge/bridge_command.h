// zemhost bridge: a gate list read every interval and published on MQTT brokers as a
// Sparkplug B edge node, commands taken back between cycles.
#pragma once
#include "host/zemhost/bridge/bridge_options.h"
#include "host/zemhost/driver/host_run.h"

namespace CLI {
class App;
}

// Defines the command and its options on zemhost's command line.
CLI::App* AddBridgeCommand(CLI::App& app, BridgeOptions& options);
// False where this build has no bridge (the MQTT and protobuf libraries were not found).
bool HaveBridge();
int RunBridge(const HostOptions& options, const BridgeOptions& bridge);
