// zemhost bridge: the gate list set up once and read every interval by the scan's loop, the
// bridge its consumer; the writes that commands ask for go through the scan's write queue.
#include <unistd.h>
#include "host/zemhost/bridge/bridge_command.h"
#include "host/zemhost/bridge/bridge_consumer.h"
#include "host/zemhost/bridge/bridge_layout.h"
#include "host/zemhost/bridge/password_source.h"
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/scan/scan_loop.h"

namespace {
bool PrepareLogin(const BridgeOptions& options, BridgeLogin& login, std::string& why);
bool ReadBridgeGates(const BridgeOptions& options, BridgeNode& node, std::string& why);
bool CheckTopicNames(const BridgeOptions& options, const std::string& node, std::string& why);
std::string ChooseNodeName(const BridgeOptions& options);
}

bool HaveBridge() { return true; }

// Checks the options, opens the store, then the host, sets up the gates and scans until the cycles
// end. A bad option ends the run with exitUsage before the store or the host is touched. From
// OpenStore's success on, every return must close the store, and after OpenHost's success the host
// as well.
int RunBridge(const HostOptions& options, const BridgeOptions& bridge) {
    if (bridge.passwordOnCommandLine) {
        Complain(std::string("bridge: --password is refused: every user of the machine can read a command line. "
                             "Put the password in a file only you can read (--password-file FILE) or in the "
                             "environment variable ") +
                 bridgePasswordVariable);
        return exitUsage;
    }
    BridgeNode node;
    node.options = bridge;
    node.node = ChooseNodeName(bridge);
    std::string why;
    BridgeLogin login;
    uint64_t storeBytes = 0;
    // The first check that fails fills why and the rest are not run, so one reason is reported.
    // The names are checked as they will be used, after ChooseNodeName, because they also go into
    // the client id and the store's file name below.
    if (!CheckTopicNames(bridge, node.node, why) || !PrepareLogin(bridge, login, why) ||
        !ReadBridgeGates(bridge, node, why)) {
        Complain("bridge: " + why);
        return exitUsage;
    }
    if (!ParseByteSize(bridge.storeSize, storeBytes)) {
        Complain("bridge: --store-size " + bridge.storeSize + ": a size in bytes, such as 100000, 512K, 64M or 1G");
        return exitUsage;
    }
    // With group plant, node pc7 and no id given, this makes zemhost-plant-pc7.
    login.clientId = bridge.clientId.empty() ? "zemhost-" + bridge.group + "-" + node.node : bridge.clientId;
    // The default is a relative path, bridge-plant-pc7.store for the same names, so a run started
    // in another directory does not find the messages and sequence number of the earlier one.
    std::string storePath =
        bridge.storePath.empty() ? "bridge-" + bridge.group + "-" + node.node + ".store" : bridge.storePath;
    // Opened before the host, so that a store that cannot be used ends the run before a driver
    // session exists.
    if (!OpenStore(node.store, storePath, storeBytes, why)) {
        Complain("bridge: " + why);
        return exitError;
    }
    if (CountStored(node.store) > 0)
        WriteNotice("zemhost bridge: " + std::to_string(CountStored(node.store)) +
                    " messages stored by an earlier run in " + storePath);

    DriverSession driver;
    int status = exitDone;
    if (!OpenHost(options, driver, true, status)) {
        CloseStore(node.store);
        return status;
    }
    std::vector<ScanGate> gates;
    // The scan works on its own list, built one for one and in the same order as node.gates, with
    // an empty outcome that SetUpScanGates is to fill.
    for (const BridgeGate& gate : node.gates) gates.push_back(ScanGate{gate.entry.name, gate.gate, GateOutcome{}});
    SetUpScanGates(driver, gates, status);
    bool anyReady = false;
    // Each gate that is not ready is named with its reason, and the run goes on as long as one is
    // ready: with 1 of 3 set up, two complaints are written and the scan starts.
    for (const ScanGate& gate : gates) {
        anyReady = anyReady || gate.gate.ready;
        if (!gate.gate.ready)
            Complain(gate.name + " (" + gate.gate.arg.text + ") " + NameStatus(gate.setUp.result) + ": " +
                     (gate.setUp.reason.empty() ? "not set up" : gate.setUp.reason) + "; left out");
    }
    if (!anyReady) {
        Complain("bridge: no gate of " + bridge.gateList + " could be set up");
        CloseHost(driver);
        CloseStore(node.store);
        return exitRefused;
    }
    // A gate left out is not a failure of the bridge, which publishes the others.
    status = exitDone;
    ScanWriteQueue writes;
    ScanPlan plan;
    plan.intervalMs = bridge.intervalMs;
    plan.cycles = bridge.cycles;
    // A silent station costs one gate's retries per cycle, not every gate's.
    plan.skipFailedCr = true;
    {
        // The inner block ends the consumer's life before the host and the store are closed; the
        // consumer is built on node, which holds the store.
        BridgeConsumer consumer(node, login, writes, options.instance);
        RunScanCycles(driver, gates, plan, writes, consumer, status);
        StopBridgeSession(consumer, 5000);
    }
    CloseHost(driver);
    CloseStore(node.store);
    // Failed reads are published as such; they do not make the bridge's run a failure.
    return status == exitInterrupted ? status : exitDone;
}

namespace {
// Fills the brokers, user and password; the client id is added later by RunBridge. On false, login
// may be partly filled and must not be used.
bool PrepareLogin(const BridgeOptions& options, BridgeLogin& login, std::string& why) {
    for (const std::string& url : options.brokers) {
        BrokerAddress address;
        if (!ParseBrokerUrl(url, address, why)) return false;
        login.brokers.push_back(address);
    }
    // The two sides differ only when exactly one file is given, so both or neither pass.
    if ((!options.certFile.empty()) != (!options.keyFile.empty())) {
        why = "--cert and --key go together";
        return false;
    }
    login.user = options.user;
    if (!ReadPassword(options, login.password, why)) return false;
    // MQTT 3.1.1 does not allow a password without a user name. A user without a password passes.
    if (!login.password.empty() && login.user.empty()) {
        why = "a password without --user";
        return false;
    }
    // A password over plain TCP can be read by anyone on the path; on the loopback there is none.
    if (!login.password.empty() && !options.insecure)
        for (const BrokerAddress& broker : login.brokers)
            if (!broker.tls && !IsLoopbackHost(broker.host)) {
                // One such broker refuses the whole start, even when the others in the list use
                // TLS, since the same password belongs to them all.
                why = "--broker " + broker.url +
                      ": a password over plain TCP to a broker beyond this machine is refused; "
                      "use mqtts:// (or --insecure)";
                return false;
            }
    return true;
}

// Turns the entries of the gate list into node.gates, in the list's order, and stops at the first
// bad one. With no entries it returns true, and RunBridge then ends at its check for a ready gate.
bool ReadBridgeGates(const BridgeOptions& options, BridgeNode& node, std::string& why) {
    std::vector<GateListEntry> entries;
    if (!ReadGateList(options.gateList, entries, why)) return false;
    for (const GateListEntry& entry : entries) {
        BridgeGate gate;
        gate.entry = entry;
        double deadband = 0;
        bool writable = false;
        if (!ParseGateArg(entry.gate, gate.gate.arg, why)) {
            // ParseGateArg's reason gets the list's name and the entry's line in front, so that
            // the user can find the entry.
            why = options.gateList + ":" + std::to_string(entry.line) + ": " + why;
            return false;
        }
        if (!ReadGateColumns(options.gateList, entry, deadband, writable, why)) return false;
        // Compared with the gates taken so far, so of two equal names the later line is the one
        // reported. The comparison is exact: names that differ in case are different.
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

// The group and node name topic levels: no level separator or wildcard in them.
bool CheckTopicNames(const BridgeOptions& options, const std::string& node, std::string& why) {
    for (const std::string* name : {&options.group, &node})
        if (name->empty() || name->find_first_of("/+#") != std::string::npos) {
            // The address, not the text, tells which name failed, so the right option is named
            // even when group and node are equal.
            why = (name == &node ? "--node " : "--group ") + *name + ": not a topic level (empty, or with / + #)";
            return false;
        }
    return true;
}

// Takes the name from the option first, then from the machine, then the fixed name. A host name is
// not checked here but by CheckTopicNames.
std::string ChooseNodeName(const BridgeOptions& options) {
    if (!options.node.empty()) return options.node;
    // The buffer is zeroed and its last byte kept out of the call, because gethostname need not
    // terminate a name that it cuts short.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || host[0] == '\0') return "zemhost";
    return host;
}
}
