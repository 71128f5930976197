#include "host/zemhost/bridge/bridge_consumer.h"
#include <pthread.h>
#include "host/zemhost/bridge/bridge_commands.h"
#include "host/zemhost/bridge/bridge_layout.h"
#include "host/zemhost/bridge/sparkplug_messages.h"
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/platform/host_time.h"

namespace {
void RunSession(BridgeConsumer& consumer);
void PublishChanges(BridgeNode& node, const std::vector<bool>& wasUp);
void PublishNodeChanges(BridgeNode& node);
}

BridgeConsumer::~BridgeConsumer() { StopBridgeSession(*this, 0); }

void BridgeConsumer::OnSetUp(const ScanSetUp& setUp) {
    std::lock_guard<std::mutex> hold(lock);
    LayOutNode(node, setUp.gates);
    healthValues = CollectHealth(node, instance);
    sessionThread = std::thread(RunSession, std::ref(*this));
    pthread_setname_np(sessionThread.native_handle(), "bridge session");   // for top -H and the figures
}

void BridgeConsumer::OnCycle(const ScanCycle& cycle) {
    std::unique_lock<std::mutex> hold(lock);
    std::vector<bool> wasUp;
    for (const BridgeDevice& device : node.devices) wasUp.push_back(device.up);
    TakeReadings(node, cycle);
    ++node.cycle;
    if (!firstCycleDone) {
        node.published = node.current;
        firstCycleDone = true;
        return;
    }
    PublishChanges(node, wasUp);
    PublishNodeChanges(node);
    hold.unlock();
    wake.notify_one();
}

// A write a command asked for: logged and counted; its gate's next reading is published
// whether it changed or not, so that the command's sender sees the value the station holds.
void BridgeConsumer::OnWrite(const ScanWrite& write) {
    std::lock_guard<std::mutex> hold(lock);
    if (write.gate < node.gates.size()) node.gates[write.gate].readBack = true;
    std::string device = write.gate < node.gates.size() ? node.devices[node.gates[write.gate].device].id : "?";
    bool done = write.exchanged && write.outcome.result == 0;
    if (done)
        ++node.commandsDone;
    else
        ++node.commandsFailed;
    WriteNotice("zemhost bridge: command for " + device + ": " + write.asked.substr(write.asked.find(' ') + 1) +
                (done ? ": written" : ": failed: " + write.outcome.reason));
    PublishNow(node, FormNodeTopic(node, "NDATA"),
               FormNodeData(node, {nodeCommandsDone, nodeCommandsRefused, nodeCommandsFailed},
                            static_cast<uint64_t>(ReadWallClockMillis()), 0));
}

void BridgeConsumer::OnEnd(const ScanEnd&) {}

void StopBridgeSession(BridgeConsumer& consumer, int waitMs) {
    {
        std::lock_guard<std::mutex> hold(consumer.lock);
        consumer.stopping = true;
    }
    consumer.wake.notify_one();
    if (consumer.sessionThread.joinable()) consumer.sessionThread.join();
    std::lock_guard<std::mutex> hold(consumer.lock);
    if (waitMs > 0)
        EndSession(consumer.node, consumer.login, waitMs);
    else
        StopLink(consumer.node.session.link, false);
}

namespace {
// The session's turn every 10 ms, and at once when a cycle stored data: the broker, the
// commands that came, the health metrics.
void RunSession(BridgeConsumer& consumer) {
    BridgeNode& node = consumer.node;
    int64_t nextHealth = ReadMonotonicMillis() + node.options.healthIntervalMs;
    std::unique_lock<std::mutex> hold(consumer.lock);
    while (!consumer.stopping) {
        {
            if (consumer.firstCycleDone) {
                std::deque<IncomingMessage> incoming;
                ServiceSession(node, consumer.login, consumer.healthValues, incoming);
                for (const IncomingMessage& message : incoming)
                    HandleCommand(node, consumer.writes, consumer.login, message, consumer.healthValues);
                PublishNodeChanges(node);
                int64_t now = ReadMonotonicMillis();
                if (now >= nextHealth) {
                    consumer.healthValues = CollectHealth(node, consumer.instance);
                    PublishNow(
                        node, FormNodeTopic(node, "NDATA"),
                        FormHealthData(node, consumer.healthValues, static_cast<uint64_t>(ReadWallClockMillis()), 0));
                    nextHealth = now + node.options.healthIntervalMs;
                }
            }
        }
        consumer.wake.wait_for(hold, std::chrono::milliseconds(10));
    }
}

// Per device: its metrics that changed beyond their deadband (or were written) as one data
// message; a device that went down sends them (nulls with the reason) and then its death, one
// that came back its birth. All through the store, so that they reach the broker in the order
// they were made.
void PublishChanges(BridgeNode& node, const std::vector<bool>& wasUp) {
    bool online = IsOnline(node);
    uint64_t millis = static_cast<uint64_t>(ReadWallClockMillis());
    for (size_t d = 0; d < node.devices.size(); ++d) {
        const BridgeDevice& device = node.devices[d];
        if (!wasUp[d] && !device.up) continue;
        if (!wasUp[d] && device.up) {
            if (online)
                StoreMessage(node, FormDeviceTopic(node, "DBIRTH", device), FormDeviceBirth(node, device, millis, 0));
            for (size_t g : device.gates) {
                node.gates[g].readBack = false;
                for (size_t m : node.gates[g].metrics) node.published[m] = node.current[m];
            }
            if (!online) {
                // Offline, the next connection's births carry the device; its values of this
                // cycle are kept as data meanwhile.
                std::vector<size_t> all;
                for (size_t g : device.gates)
                    all.insert(all.end(), node.gates[g].metrics.begin(), node.gates[g].metrics.end());
                StoreMessage(node, FormDeviceTopic(node, "DDATA", device), FormDeviceData(node, all, millis, true));
            }
            continue;
        }
        std::vector<size_t> changed;
        for (size_t g : device.gates) {
            BridgeGate& gate = node.gates[g];
            for (size_t m : gate.metrics)
                if (gate.readBack || HasChanged(node.published[m], node.current[m], node.metrics[m].deadband))
                    changed.push_back(m);
            gate.readBack = false;
        }
        if (!changed.empty()) {
            StoreMessage(node, FormDeviceTopic(node, "DDATA", device), FormDeviceData(node, changed, millis, !online));
            for (size_t m : changed) node.published[m] = node.current[m];
        }
        if (wasUp[d] && !device.up && online)
            StoreMessage(node, FormDeviceTopic(node, "DDEATH", device), FormDeviceDeath(millis, 0));
    }
}

// The store's drop count when it changed, so that a loss is never silent.
void PublishNodeChanges(BridgeNode& node) {
    if (node.store.dropped == node.droppedReported || !IsOnline(node)) return;
    if (PublishNow(
            node, FormNodeTopic(node, "NDATA"),
            FormNodeData(node, {nodeStoreDropped, nodeStorePending}, static_cast<uint64_t>(ReadWallClockMillis()), 0)))
        node.droppedReported = node.store.dropped;
}
}
