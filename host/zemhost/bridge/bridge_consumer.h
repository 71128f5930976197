// The bridge as a consumer of the scan: each cycle's readings become the node's data (through
// the store), the writes its commands asked for come back as written or failed; between the
// scan's calls a thread of its own keeps the session with the broker (connecting, births,
// stored messages, acknowledgements, commands, health).
#pragma once
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>
#include "host/zemhost/bridge/bridge_node.h"
#include "host/zemhost/bridge/bridge_session.h"
#include "host/zemhost/scan/scan_consumer.h"
#include "host/zemhost/scan/scan_write_queue.h"

struct BridgeConsumer : ScanConsumer {
    BridgeNode& node;
    const BridgeLogin& login;
    ScanWriteQueue& writes;
    int instance = 1;
    std::mutex lock;                // the node, between the scan's thread and the session's
    std::condition_variable wake;   // a cycle stored data: the session sends it now
    std::thread sessionThread;
    std::atomic<bool> stopping{false};
    bool firstCycleDone = false;   // the first births need values: no connection before
    std::vector<uint64_t> healthValues;

    BridgeConsumer(BridgeNode& node, const BridgeLogin& login, ScanWriteQueue& writes, int instance)
        : node(node), login(login), writes(writes), instance(instance) {}
    ~BridgeConsumer() override;
    void OnSetUp(const ScanSetUp& setUp) override;
    void OnCycle(const ScanCycle& cycle) override;
    void OnWrite(const ScanWrite& write) override;
    void OnEnd(const ScanEnd& end) override;
};

// Ends the session thread and the session (waiting up to waitMs for stored messages to go).
void StopBridgeSession(BridgeConsumer& consumer, int waitMs);
