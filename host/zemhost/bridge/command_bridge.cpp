// zemhost bridge: the gate list set up once and read every interval; each cycle's changes go
// out as device data through the store, commands are taken between cycles, the node's health
// at a slower rate.
#include <unistd.h>
#include <cstdio>
#include "host/zemhost/bridge/bridge_command.h"
#include "host/zemhost/bridge/bridge_commands.h"
#include "host/zemhost/bridge/bridge_layout.h"
#include "host/zemhost/bridge/bridge_session.h"
#include "host/zemhost/bridge/password_source.h"
#include "host/zemhost/bridge/sparkplug_messages.h"
#include "host/zemhost/driver_log.h"
#include "host/zemhost/record_fields.h"
#include "platform/host_time.h"
#include "platform/interrupt_flag.h"

namespace {
bool PrepareLogin(const BridgeOptions& options, BridgeLogin& login, std::string& why);
bool ReadBridgeGates(const BridgeOptions& options, BridgeNode& node, std::string& why);
void PublishChanges(BridgeNode& node, const std::vector<bool>& wasUp);
void PublishNodeChanges(BridgeNode& node);
void WaitBetweenCycles(BridgeNode& node, DriverSession& driver, const BridgeLogin& login, int64_t cycleStart,
                       std::vector<uint64_t>& healthValues, int64_t& nextHealth);
std::string ChooseNodeName(const BridgeOptions& options);
}

bool HaveBridge() { return true; }

int RunBridge(const HostOptions& options, const BridgeOptions& bridge) {
    if (bridge.passwordOnCommandLine) {
        Complain(std::string("bridge: --password is refused: every user of the machine can read a command line. "
                             "Put the password in a file only you can read (--password-file FILE) or in the "
                             "environment variable ") + bridgePasswordVariable);
        return exitUsage;
    }
    BridgeNode node;
    node.options = bridge;
    node.node = ChooseNodeName(bridge);
    std::string why;
    BridgeLogin login;
    uint64_t storeBytes = 0;
    if (!PrepareLogin(bridge, login, why) || !ReadBridgeGates(bridge, node, why)) {
        Complain("bridge: " + why);
        return exitUsage;
    }
    if (!ParseByteSize(bridge.storeSize, storeBytes)) {
        Complain("bridge: --store-size " + bridge.storeSize + ": a size in bytes, such as 100000, 512K, 64M or 1G");
        return exitUsage;
    }
    login.clientId = bridge.clientId.empty() ? "zemhost-" + bridge.group + "-" + node.node : bridge.clientId;
    std::string storePath = bridge.storePath.empty() ? "bridge-" + bridge.group + "-" + node.node + ".store" : bridge.storePath;
    if (!OpenStore(node.store, storePath, storeBytes, why)) {
        Complain("bridge: " + why);
        return exitError;
    }
    if (CountStored(node.store) > 0)
        WriteNotice("zemhost bridge: " + std::to_string(CountStored(node.store)) + " messages stored by an earlier run in " +
                    storePath);

    DriverSession driver;
    int status = exitDone;
    if (!OpenHost(options, driver, true, status)) {
        CloseStore(node.store);
        return status;
    }
    for (BridgeGate& gate : node.gates) {
        if (WasInterrupted()) break;
        gate.last = SetUpGate(driver, gate.gate);
        if (!gate.gate.ready)
            Complain(gate.entry.name + " (" + gate.gate.arg.text + ") " + NameStatus(gate.last.result) + ": " +
                     (gate.last.reason.empty() ? "not set up" : gate.last.reason) + "; left out");
    }
    LayOutNode(node);
    if (node.metrics.empty()) {
        Complain("bridge: no gate of " + bridge.gateList + " could be set up");
        CloseHost(driver);
        CloseStore(node.store);
        return exitRefused;
    }
    std::vector<uint64_t> healthValues;
    int64_t nextHealth = ReadMonotonicMillis() + bridge.healthIntervalMs;
    while (!WasInterrupted() && (bridge.cycles == 0 || node.cycle < bridge.cycles)) {
        ++node.cycle;
        int64_t cycleStart = ReadMonotonicMillis();
        std::vector<bool> wasUp;
        for (const BridgeDevice& device : node.devices) wasUp.push_back(device.up);
        ReadGates(driver, node);
        if (node.cycle == 1) {
            // The first births need values: the first cycle is read before the first connection.
            healthValues = CollectHealth(node, options.instance);
            node.published = node.current;
        } else {
            PublishChanges(node, wasUp);
        }
        PublishNodeChanges(node);
        WaitBetweenCycles(node, driver, login, cycleStart, healthValues, nextHealth);
    }
    EndSession(node, login, 5000);
    CloseHost(driver);
    CloseStore(node.store);
    return WasInterrupted() && node.cycle == 0 ? exitInterrupted : status;
}

namespace {
bool PrepareLogin(const BridgeOptions& options, BridgeLogin& login, std::string& why) {
    for (const std::string& url : options.brokers) {
        BrokerAddress address;
        if (!ParseBrokerUrl(url, address, why)) return false;
        login.brokers.push_back(address);
    }
    if ((!options.certFile.empty()) != (!options.keyFile.empty())) {
        why = "--cert and --key go together";
        return false;
    }
    login.user = options.user;
    if (!ReadPassword(options, login.password, why)) return false;
    if (!login.password.empty() && login.user.empty()) {
        why = "a password without --user";
        return false;
    }
    // A password over plain TCP can be read by anyone on the path; on the loopback there is none.
    if (!login.password.empty() && !options.insecure)
        for (const BrokerAddress& broker : login.brokers)
            if (!broker.tls && !IsLoopbackHost(broker.host)) {
                why = "--broker " + broker.url + ": a password over plain TCP to a broker beyond this machine is refused; "
                      "use mqtts:// (or --insecure)";
                return false;
            }
    return true;
}

bool ReadBridgeGates(const BridgeOptions& options, BridgeNode& node, std::string& why) {
    std::vector<GateListEntry> entries;
    if (!ReadGateList(options.gateList, entries, why)) return false;
    for (const GateListEntry& entry : entries) {
        BridgeGate gate;
        gate.entry = entry;
        double deadband = 0;
        bool writable = false;
        if (!ParseGateArg(entry.gate, gate.gate.arg, why)) {
            why = options.gateList + ":" + std::to_string(entry.line) + ": " + why;
            return false;
        }
        if (!ReadGateColumns(options.gateList, entry, deadband, writable, why)) return false;
        for (const BridgeGate& other : node.gates)
            if (other.entry.name == entry.name) {
                why = options.gateList + ":" + std::to_string(entry.line) + ": the name " + entry.name +
                      " is taken already (metric names must be unique)";
                return false;
            }
        node.gates.push_back(gate);
    }
    return true;
}

// Per device: its metrics that changed beyond their deadband as one data message; a device
// that went down sends them (nulls with the reason) and then its death, one that came back its
// birth. All through the store, so that they reach the broker in the order they were made.
void PublishChanges(BridgeNode& node, const std::vector<bool>& wasUp) {
    bool online = IsOnline(node);
    uint64_t millis = static_cast<uint64_t>(ReadWallClockMillis());
    for (size_t d = 0; d < node.devices.size(); ++d) {
        const BridgeDevice& device = node.devices[d];
        if (!wasUp[d] && !device.up) continue;
        if (!wasUp[d] && device.up) {
            if (online) StoreMessage(node, FormDeviceTopic(node, "DBIRTH", device), FormDeviceBirth(node, device, millis, 0));
            for (size_t g : device.gates)
                for (size_t m : node.gates[g].metrics) node.published[m] = node.current[m];
            if (!online) {
                // Offline, the next connection's births carry the device; its values of this
                // cycle are kept as data meanwhile.
                std::vector<size_t> all;
                for (size_t g : device.gates) all.insert(all.end(), node.gates[g].metrics.begin(), node.gates[g].metrics.end());
                StoreMessage(node, FormDeviceTopic(node, "DDATA", device), FormDeviceData(node, all, millis, true));
            }
            continue;
        }
        std::vector<size_t> changed;
        for (size_t g : device.gates)
            for (size_t m : node.gates[g].metrics)
                if (HasChanged(node.published[m], node.current[m], node.metrics[m].deadband)) changed.push_back(m);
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
    if (PublishNow(node, FormNodeTopic(node, "NDATA"),
                   FormNodeData(node, {nodeStoreDropped, nodeStorePending}, static_cast<uint64_t>(ReadWallClockMillis()), 0)))
        node.droppedReported = node.store.dropped;
}

// Between cycles: the session (connecting, births, stored messages), the commands that came,
// the health metrics when their interval is up.
void WaitBetweenCycles(BridgeNode& node, DriverSession& driver, const BridgeLogin& login, int64_t cycleStart,
                       std::vector<uint64_t>& healthValues, int64_t& nextHealth) {
    bool last = node.options.cycles != 0 && node.cycle >= node.options.cycles;
    for (;;) {
        std::deque<IncomingMessage> incoming;
        ServiceSession(node, login, healthValues, incoming);
        for (const IncomingMessage& message : incoming) HandleCommand(node, driver, login, message, healthValues);
        PublishNodeChanges(node);
        int64_t now = ReadMonotonicMillis();
        if (now >= nextHealth) {
            healthValues = CollectHealth(node, driver.instance);
            PublishNow(node, FormNodeTopic(node, "NDATA"),
                       FormHealthData(node, healthValues, static_cast<uint64_t>(ReadWallClockMillis()), 0));
            nextHealth = now + node.options.healthIntervalMs;
        }
        int64_t left = cycleStart + node.options.intervalMs - ReadMonotonicMillis();
        if (left <= 0 || last || WasInterrupted()) return;
        SleepMillis(static_cast<int>(left < 10 ? left : 10));
    }
}

std::string ChooseNodeName(const BridgeOptions& options) {
    if (!options.node.empty()) return options.node;
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "zemhost";
    return host;
}
}
