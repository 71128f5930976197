// The edge node a bridge runs: its gates and the metrics read from them, one device per CR,
// what was read last and what was published last, and its session with the broker.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>
#include "host/zemhost/bridge/bridge_options.h"
#include "host/zemhost/bridge/mqtt_link.h"
#include "host/zemhost/bridge/offline_store.h"
#include "host/zemhost/bridge/sparkplug_metric.h"
#include "host/zemhost/driver/gate.h"
#include "host/zemhost/driver/gate_list.h"

struct BridgeGate {
    GateListEntry entry;
    Gate gate;                     // as the scan set it up
    std::vector<size_t> metrics;   // its metrics (one, or one per element of a block)
    size_t device = 0;
    bool readBack = false;   // written: its next reading is published, changed or not
};

struct BridgeDevice {
    std::string id;   // CR1, CR2 ...; "driver" for the instance's own gates
    int cr = 0;       // 0 for the driver's gates
    std::vector<size_t> gates;
    bool up = true;   // as of the last cycle
};

// The node's own metrics, each with its alias.
enum NodeMetric : size_t {
    nodeBdSeq,
    nodeRebirth,
    nodeNextServer,
    nodeScanRate,
    nodeStoreDropped,
    nodeStorePending,
    nodeCommandsDone,
    nodeCommandsRefused,
    nodeCommandsFailed,
    nodeMutexWaits,
    nodeMetricCount
};

struct HealthMetric {   // per CR: requests, failures, reply time p99
    int cr = 0;
    uint64_t aliasRequests = 0;
    uint64_t aliasFailures = 0;
    uint64_t aliasReplyP99 = 0;
};

struct InFlight {
    int mid = 0;
    uint64_t number = 0;   // the stored message it carries
};

struct BridgeSession {
    MqttLink link;
    size_t brokerIndex = 0;
    bool born = false;   // the births of this connection went out
    uint64_t bdSeq = 0;
    uint8_t seq = 0;
    uint64_t nextToSend = 0;   // the next stored message to send
    uint64_t firstLive = 0;    // stored messages before it were made before this connection's birth
    std::deque<InFlight> inFlight;
    int64_t nextAttemptMillis = 0;   // monotonic
    int64_t connectStartedMillis = 0;
    int failedAttempts = 0;
    std::string lastProblem;   // said once, not every attempt
};

struct BridgeNode {
    BridgeOptions options;
    std::string node;
    std::vector<BridgeGate> gates;
    std::vector<BridgeDevice> devices;
    std::vector<MetricDefinition> metrics;
    std::vector<MetricSample> current;     // as read last
    std::vector<MetricSample> published;   // as last published (a birth or data)
    std::vector<HealthMetric> health;
    uint64_t nodeAliases[nodeMetricCount] = {};
    uint64_t commandsDone = 0, commandsRefused = 0, commandsFailed = 0;
    uint64_t droppedReported = 0;    // the store's drop count as last published
    uint64_t droppedSaid = 0;        // ... as last said in the log
    int64_t droppedSaidMillis = 0;   // monotonic; the log says a full store at most every 10 s
    OfflineStore store;
    BridgeSession session;
    int cycle = 0;
};

// "spBv1.0/GROUP/KIND/NODE" and "spBv1.0/GROUP/KIND/NODE/DEVICE".
std::string FormNodeTopic(const BridgeNode& node, const char* kind);
std::string FormDeviceTopic(const BridgeNode& node, const char* kind, const BridgeDevice& device);
const char* NameNodeMetric(size_t metric);
