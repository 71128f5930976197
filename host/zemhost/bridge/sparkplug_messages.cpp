/*
 * Builds topics and serialized payloads for the edge node and its devices out of the state held in
 * BridgeNode, which it only reads. Each Form function fills a SparkplugPayload, hands the metrics
 * to EncodeMetric or EncodeNodeMetric, and returns the bytes. Births carry names beside aliases,
 * so that later data can go by alias alone. Device data is formed without a sequence number, and
 * RestampPayload puts one in when the stored bytes are about to leave. Health figures arrive as
 * one flat vector whose last entry is the mutex wait count.
 */
#include "host/zemhost/bridge/sparkplug_messages.h"

namespace {
uint32_t ChooseNodeMetricType(size_t metric);
void AddHealth(const BridgeNode& node, const std::vector<uint64_t>& values, bool withName, uint64_t millis,
               SparkplugPayload& payload);
std::string Serialize(const SparkplugPayload& payload);
}

// The message kind stands between group and node: group "plant", kind "NDATA" and node "edge1"
// give "spBv1.0/plant/NDATA/edge1".
std::string FormNodeTopic(const BridgeNode& node, const char* kind) {
    return "spBv1.0/" + node.options.group + "/" + kind + "/" + node.node;
}

// The device id is appended as a fifth level, after the node's own topic of the same kind.
std::string FormDeviceTopic(const BridgeNode& node, const char* kind, const BridgeDevice& device) {
    return FormNodeTopic(node, kind) + "/" + device.id;
}

// The table is indexed by the node metric constants, so its order must follow theirs; a metric
// added there needs its name at the same position here. An index out of range gives an empty name
// rather than a read past the table.
const char* NameNodeMetric(size_t metric) {
    static const char* const names[nodeMetricCount] = {"bdSeq",
                                                       "Node Control/Rebirth",
                                                       "Node Control/Next Server",
                                                       "Node Control/Scan Rate",
                                                       "Store/Dropped",
                                                       "Store/Pending",
                                                       "Commands/Done",
                                                       "Commands/Refused",
                                                       "Commands/Failed",
                                                       "Instance/Mutex Waits"};
    return metric < nodeMetricCount ? names[metric] : "";
}

uint64_t ReadNodeMetric(const BridgeNode& node, size_t metric) {
    switch (metric) {
    case nodeBdSeq:
        return node.session.bdSeq;
    // These two are commands to the node and hold no state, so they report 0, which
    // EncodeNodeMetric turns into false.
    case nodeRebirth:
    case nodeNextServer:
        return 0;
    case nodeScanRate:
        return static_cast<uint64_t>(node.options.intervalMs);
    case nodeStoreDropped:
        return node.store.dropped;
    case nodeStorePending:
        return CountStored(node.store);
    case nodeCommandsDone:
        return node.commandsDone;
    case nodeCommandsRefused:
        return node.commandsRefused;
    case nodeCommandsFailed:
        return node.commandsFailed;
    // The mutex wait count lands here and reads as 0, since the node does not hold it;
    // FormNodeBirth and FormHealthData take it from the health values instead.
    default:
        return 0;
    }
}

// Names every node metric and ties it to its alias, so it has to precede data messages that give
// aliases only. The health metrics of each CR follow the fixed ones.
std::string FormNodeBirth(const BridgeNode& node, uint64_t millis, const std::vector<uint64_t>& healthValues) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    // A node birth starts the sequence over, so the number is fixed here, where the other messages
    // take theirs from the caller.
    payload.set_seq(0);
    for (size_t m = 0; m < nodeMetricCount; ++m) {
        // With no health values yet the count goes out as 0, so the metric is still announced.
        uint64_t value =
            m == nodeMutexWaits ? (healthValues.empty() ? 0 : healthValues.back()) : ReadNodeMetric(node, m);
        EncodeNodeMetric(NameNodeMetric(m), node.nodeAliases[m], ChooseNodeMetricType(m), value, true, millis,
                         *payload.add_metrics());
    }
    AddHealth(node, healthValues, true, millis, payload);
    return Serialize(payload);
}

// Takes bdSeq as an argument instead of reading the session, so a death can be formed for
// whichever session number the caller means. It carries no seq, and its one metric goes by name
// without an alias. The number must equal the one in the matching birth, as that is how a receiver
// pairs the two.
std::string FormNodeDeath(uint64_t bdSeq, uint64_t millis) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    SparkplugMetric& metric = *payload.add_metrics();
    metric.set_name("bdSeq");
    metric.set_datatype(rarur::sparkplug::Int64);
    metric.set_timestamp(millis);
    metric.set_long_value(bdSeq);
    return Serialize(payload);
}

std::string FormNodeData(const BridgeNode& node, const std::vector<size_t>& metrics, uint64_t millis, uint8_t seq) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    payload.set_seq(seq);
    // Values are read at this moment, not when the caller chose the metrics, so a counter that
    // moved in between goes out with its newer value.
    for (size_t m : metrics)
        EncodeNodeMetric(NameNodeMetric(m), node.nodeAliases[m], ChooseNodeMetricType(m), ReadNodeMetric(node, m),
                         false, millis, *payload.add_metrics());
    return Serialize(payload);
}

std::string FormHealthData(const BridgeNode& node, const std::vector<uint64_t>& healthValues, uint64_t millis,
                           uint8_t seq) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    payload.set_seq(seq);
    // With an empty vector neither this nor AddHealth adds anything, and the payload has only its
    // timestamp and seq.
    if (!healthValues.empty())
        EncodeNodeMetric(NameNodeMetric(nodeMutexWaits), node.nodeAliases[nodeMutexWaits], rarur::sparkplug::UInt64,
                         healthValues.back(), false, millis, *payload.add_metrics());
    AddHealth(node, healthValues, false, millis, payload);
    return Serialize(payload);
}

std::string FormDeviceBirth(const BridgeNode& node, const BridgeDevice& device, uint64_t millis, uint8_t seq) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    payload.set_seq(seq);
    // Walks the device's gates and then each gate's metrics, so a block gate contributes all its
    // elements. The payload bears the time of the birth, while each metric bears the time its
    // sample was taken.
    for (size_t g : device.gates)
        for (size_t m : node.gates[g].metrics)
            EncodeMetric(node.metrics[m], node.current[m], MetricForm::Birth, true, false, *payload.add_metrics());
    return Serialize(payload);
}

// The topic says which device died, so the payload needs no metrics.
std::string FormDeviceDeath(uint64_t millis, uint8_t seq) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    payload.set_seq(seq);
    return Serialize(payload);
}

std::string FormDeviceData(const BridgeNode& node, const std::vector<size_t>& metrics, uint64_t millis,
                           bool withNames) {
    SparkplugPayload payload;
    payload.set_timestamp(millis);
    // The published sample tells whether the value follows a null and must carry good quality
    // again. The caller therefore has to form the message before it overwrites published with
    // current.
    for (size_t m : metrics)
        EncodeMetric(node.metrics[m], node.current[m], MetricForm::Data, withNames, node.published[m].isNull,
                     *payload.add_metrics());
    return Serialize(payload);
}

// Parses the stored bytes, changes them and serializes again, so the stored copy stays as it was.
// Bytes that do not parse give false and leave out untouched. Metric timestamps are kept, so a
// late message still tells when its values were read.
bool RestampPayload(const std::string& stored, uint8_t seq, bool historical, std::string& out) {
    SparkplugPayload payload;
    if (!payload.ParseFromString(stored)) return false;
    payload.set_seq(seq);
    // The mark is only ever set: passing false does not clear one that the stored metrics already
    // have.
    if (historical)
        for (SparkplugMetric& metric : *payload.mutable_metrics()) metric.set_is_historical(true);
    out = Serialize(payload);
    return true;
}

namespace {
// Must agree with what EncodeNodeMetric writes: Boolean goes to the Boolean field, and both other
// types to the 64-bit field.
uint32_t ChooseNodeMetricType(size_t metric) {
    switch (metric) {
    case nodeBdSeq:
    case nodeScanRate:
        return rarur::sparkplug::Int64;
    case nodeRebirth:
    case nodeNextServer:
        return rarur::sparkplug::Boolean;
    default:
        return rarur::sparkplug::UInt64;
    }
}

// healthValues: requests, failures and reply p99 (us) of each health CR, then the mutex waits.
void AddHealth(const BridgeNode& node, const std::vector<uint64_t>& values, bool withName, uint64_t millis,
               SparkplugPayload& payload) {
    // Two health CRs need 2 * 3 + 1 = 7 values. Any other size, such as an empty vector before the
    // first reading, adds no CR metric, which also keeps the indexing below in range.
    if (values.size() != node.health.size() * 3 + 1) return;
    for (size_t i = 0; i < node.health.size(); ++i) {
        const HealthMetric& h = node.health[i];
        std::string prefix = "CR " + std::to_string(h.cr) + "/";
        // CR number i of the list owns values 3i to 3i + 2: the second one reads entries 3, 4 and
        // 5, and entry 6 is left as the mutex waits.
        EncodeNodeMetric(prefix + "Requests", h.aliasRequests, rarur::sparkplug::UInt64, values[3 * i], withName,
                         millis, *payload.add_metrics());
        EncodeNodeMetric(prefix + "Failures", h.aliasFailures, rarur::sparkplug::UInt64, values[3 * i + 1], withName,
                         millis, *payload.add_metrics());
        EncodeNodeMetric(prefix + "Reply p99 us", h.aliasReplyP99, rarur::sparkplug::UInt64, values[3 * i + 2],
                         withName, millis, *payload.add_metrics());
    }
}

std::string Serialize(const SparkplugPayload& payload) {
    std::string bytes;
    payload.SerializeToString(&bytes);
    return bytes;
}
}
