// Commands from the broker, taken between cycles: a device command writes gates that the gate
// list marks writable (each value checked as zemhost write checks it, all of a command before
// any is written), reads them back and publishes them; node commands rebirth, move to the
// next server or change the scan rate. A refusal or failure is logged with its reason and
// counted.
#pragma once
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"
#include "host/zemhost/bridge/bridge_session.h"
#include "host/zemhost/driver_session.h"

void HandleCommand(BridgeNode& node, DriverSession& driver, const BridgeLogin& login, const IncomingMessage& message,
                   const std::vector<uint64_t>& healthValues);
