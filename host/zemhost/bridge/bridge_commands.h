// Commands from the broker: a device command writes gates that the gate list marks writable,
// each value checked as zemhost write checks it and all of a command before any is queued; the
// scan does the writes after its next cycle's reads, and the cycle after reads them back for
// publishing. Node commands rebirth or move to the next server. A refusal is logged with its
// reason and counted.
#pragma once
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"
#include "host/zemhost/bridge/bridge_session.h"
#include "host/zemhost/scan/scan_write_queue.h"

void HandleCommand(BridgeNode& node, ScanWriteQueue& writes, const BridgeLogin& login, const IncomingMessage& message,
                   const std::vector<uint64_t>& healthValues);
