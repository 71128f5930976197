/*
 * Turns a message from the broker into queued gate writes or into actions on the node.
 * HandleCommand parses the payload and routes it by topic. A device command passes through
 * PlanWrite, FormValueText and ParseValueText for every metric before its texts go to the scan's
 * write queue, and BridgeConsumer::OnWrite later counts how they ended. A node command is carried
 * out on the spot and the command counts are published after it. All of this changes the shared
 * node, so it runs under the consumer's lock, which RunSession holds around the call.
 */
#include "host/zemhost/bridge/bridge_commands.h"
#include <cmath>
#include <cstdio>
#include "host/zemhost/bridge/sparkplug_messages.h"
#include "host/zemhost/driver/driver_log.h"
#include "host/zemhost/platform/host_time.h"

namespace {
// One checked metric of a device command, held back until the whole command has passed; metric is
// an index into node.metrics.
struct PlannedWrite {
    size_t metric = 0;
    GateValue value;
    std::string text;   // the value as zemhost write takes it
};

void HandleDeviceCommand(BridgeNode& node, ScanWriteQueue& writes, const std::string& deviceId,
                         const SparkplugPayload& payload);
void HandleNodeCommand(BridgeNode& node, const BridgeLogin& login, const SparkplugPayload& payload,
                       const std::vector<uint64_t>& healthValues);
bool PlanWrite(const BridgeNode& node, const BridgeDevice& device, const SparkplugMetric& metric, PlannedWrite& plan,
               std::string& why);
bool FormValueText(const SparkplugMetric& metric, uint32_t gateType, std::string& text, std::string& why);
const char* NameDataType(uint32_t datatype);
int ClassifyDataType(uint32_t datatype);
void Refuse(BridgeNode& node, const std::string& what, const std::string& why);
void PublishCommandCounts(BridgeNode& node);
void Say(const std::string& text);
}

// The payload is parsed before the topic is looked at, so unreadable bytes are refused on whatever
// topic they came. A readable message whose topic is neither the node's nor under the device
// prefix is passed over without a count.
void HandleCommand(BridgeNode& node, ScanWriteQueue& writes, const BridgeLogin& login, const IncomingMessage& message,
                   const std::vector<uint64_t>& healthValues) {
    std::string nodeCommand = FormNodeTopic(node, "NCMD");
    // The slash belongs to the prefix, so that what follows it is the device id alone: prefix plus
    // "press1" gives "press1".
    std::string devicePrefix = FormNodeTopic(node, "DCMD") + "/";
    SparkplugPayload payload;
    if (!payload.ParseFromString(message.payload)) {
        Refuse(node, "command on " + message.topic, "not a Sparkplug B payload");
        return;
    }
    if (message.topic == nodeCommand) {
        HandleNodeCommand(node, login, payload, healthValues);
    } else if (message.topic.rfind(devicePrefix, 0) == 0) {
        HandleDeviceCommand(node, writes, message.topic.substr(devicePrefix.size()), payload);
    }
}

namespace {
// Works in two passes, first planning and then queueing. The first metric that fails ends the
// command: with three metrics and a bad second one, the third is not examined, nothing is queued
// and commandsRefused rises by one.
void HandleDeviceCommand(BridgeNode& node, ScanWriteQueue& writes, const std::string& deviceId,
                         const SparkplugPayload& payload) {
    std::string what = "command for " + deviceId;
    const BridgeDevice* device = nullptr;
    for (const BridgeDevice& d : node.devices)
        if (d.id == deviceId) device = &d;
    if (device == nullptr) {
        Refuse(node, what, "the node has no device " + deviceId);
        return;
    }
    if (payload.metrics_size() == 0) {
        Refuse(node, what, "no metric in it");
        return;
    }
    // Every metric is checked before any is queued, so that a command with one value that
    // does not suit its gate writes nothing.
    std::vector<PlannedWrite> plans;
    for (const SparkplugMetric& metric : payload.metrics()) {
        PlannedWrite plan;
        std::string why;
        if (!PlanWrite(node, *device, metric, plan, why)) {
            std::string name = metric.has_name() ? metric.name() : "alias " + std::to_string(metric.alias());
            Refuse(node, what + ", " + name,
                   why + (payload.metrics_size() > 1 ? " (nothing of the command written)" : ""));
            return;
        }
        plans.push_back(plan);
    }
    // Queued in the payload's order, as row and text; the scan carries the writes out later, so
    // nothing has reached the station when this returns.
    for (const PlannedWrite& plan : plans) {
        const MetricDefinition& metric = node.metrics[plan.metric];
        PushScanWrite(writes, ScanWriteRequest{metric.row, metric.name, plan.text});
    }
}

// Unlike a device command, each metric stands alone here: a refused one is counted and the loop
// goes on to the next.
void HandleNodeCommand(BridgeNode& node, const BridgeLogin& login, const SparkplugPayload& payload,
                       const std::vector<uint64_t>& healthValues) {
    for (const SparkplugMetric& metric : payload.metrics()) {
        // nodeMetricCount is one past the last index and means no match. A name, when present,
        // decides alone; the alias counts only for a metric without a name.
        size_t which = nodeMetricCount;
        for (size_t m = 0; m < nodeMetricCount; ++m)
            if ((metric.has_name() && metric.name() == NameNodeMetric(m)) ||
                (!metric.has_name() && metric.has_alias() && metric.alias() == node.nodeAliases[m]))
                which = m;
        std::string name = metric.has_name() ? metric.name() : "alias " + std::to_string(metric.alias());
        std::string what = "node command " + name;
        if (which == nodeRebirth || which == nodeNextServer) {
            if (metric.value_case() != SparkplugMetric::kBooleanValue) {
                Refuse(node, what, "a Boolean is expected");
                continue;
            }
            // Only true asks for the action; false is neither done nor refused.
            if (!metric.boolean_value()) continue;
            if (which == nodeRebirth) {
                if (!IsOnline(node)) continue;   // the next connection begins with births anyway
                Say("rebirth asked for: the births are sent again");
                SendBirths(node, healthValues);
            } else if (login.brokers.size() < 2) {
                Refuse(node, what, "only one broker was given (--broker), there is no next server");
            } else {
                MoveToNextBroker(node, login);
            }
            ++node.commandsDone;
        } else if (which == nodeScanRate) {
            Refuse(node, what,
                   "the scan's interval is fixed for the run (--interval " + std::to_string(node.options.intervalMs) +
                       ")");
        } else {
            Refuse(node, what, which == nodeMetricCount ? "the node has no such metric" : "the metric is not writable");
        }
    }
    // Once per message, after the loop, so that one publication covers all its metrics.
    PublishCommandCounts(node);
}

// Looks only through the metrics of this device's gates, so a name or alias belonging to another
// device is not found. On false, why holds the reason for the log; plan.metric is set only on
// success.
bool PlanWrite(const BridgeNode& node, const BridgeDevice& device, const SparkplugMetric& metric, PlannedWrite& plan,
               std::string& why) {
    size_t found = node.metrics.size();
    for (size_t g : device.gates)
        for (size_t m : node.gates[g].metrics)
            if ((metric.has_name() && metric.name() == node.metrics[m].name) ||
                (!metric.has_name() && metric.has_alias() && metric.alias() == node.metrics[m].alias))
                found = m;
    if (found == node.metrics.size()) {
        why = "the device has no such metric";
        return false;
    }
    const MetricDefinition& definition = node.metrics[found];
    if (!definition.writable) {
        why = "not writable (the gate list does not mark it writable)";
        return false;
    }
    // A negative element marks a metric that stands for its whole gate; only such a metric can be
    // written.
    if (definition.element >= 0) {
        why = "an element of a block is not written alone";
        return false;
    }
    if (!FormValueText(metric, definition.datatype, plan.text, why)) return false;
    const Gate& gate = node.gates[definition.row].gate;
    // The trial parse against the gate's shape happens before queueing, so a text that does not
    // fit is refused with its reason instead of reaching the scan.
    if (!ParseValueText(gate.shape, plan.text, plan.value, why)) return false;
    plan.metric = found;
    return true;
}

// The metric's value as zemhost write takes it as text, so that the gate's type and range
// are checked by the same code. The metric's datatype must be of the gate's kind (integers,
// floating point, Boolean, text); its value must be in the field of that datatype.
bool FormValueText(const SparkplugMetric& metric, uint32_t gateType, std::string& text, std::string& why) {
    // A metric may come without a datatype; it is then taken to have the gate's own.
    uint32_t given = metric.has_datatype() ? metric.datatype() : gateType;
    if (metric.is_null() || metric.value_case() == SparkplugMetric::VALUE_NOT_SET) {
        why = "no value";
        return false;
    }
    // Kinds are compared, not exact types: an Int32 may be sent to a UInt16 gate, and its range is
    // left to ParseValueText.
    if (ClassifyDataType(given) != ClassifyDataType(gateType)) {
        why = std::string("wrong datatype: ") + NameDataType(given) + " for a gate of " + NameDataType(gateType);
        return false;
    }
    bool fieldFits = false;
    switch (metric.value_case()) {
    case SparkplugMetric::kIntValue:
        fieldFits =
            ClassifyDataType(given) == 1 && given != rarur::sparkplug::Int64 && given != rarur::sparkplug::UInt64;
        // The field is unsigned, and a negative number stands in it as two's complement:
        // 4294967291 becomes "-5" for an Int16, but stays as it is for a UInt32.
        if (given == rarur::sparkplug::Int8 || given == rarur::sparkplug::Int16 || given == rarur::sparkplug::Int32)
            text = std::to_string(static_cast<int32_t>(metric.int_value()));
        else
            text = std::to_string(metric.int_value());
        break;
    case SparkplugMetric::kLongValue:
        fieldFits = ClassifyDataType(given) == 1;
        // The same for 64 bits: 18446744073709551611 becomes "-5" unless the datatype is UInt32 or
        // UInt64.
        if (given == rarur::sparkplug::UInt64 || given == rarur::sparkplug::UInt32)
            text = std::to_string(metric.long_value());
        else
            text = std::to_string(static_cast<int64_t>(metric.long_value()));
        break;
    case SparkplugMetric::kFloatValue:
    case SparkplugMetric::kDoubleValue: {
        fieldFits = ClassifyDataType(given) == 2;
        double real =
            metric.value_case() == SparkplugMetric::kFloatValue ? metric.float_value() : metric.double_value();
        char buffer[40];
        // Seventeen significant digits bring a double back exactly when parsed. A float is widened
        // first, so 0.1 sent as a float gives 0.10000000149011612.
        std::snprintf(buffer, sizeof buffer, "%.17g", real);
        text = buffer;
        break;
    }
    case SparkplugMetric::kBooleanValue:
        fieldFits = ClassifyDataType(given) == 3;
        text = metric.boolean_value() ? "1" : "0";
        break;
    case SparkplugMetric::kStringValue:
        fieldFits = ClassifyDataType(given) == 4;
        // In quotes, so that the text stands as it is (quotes of its own included).
        text = "\"" + metric.string_value() + "\"";
        break;
    // Other value fields leave fieldFits false and are refused below.
    default:
        break;
    }
    if (!fieldFits) {
        why = std::string("the value is not in the field of its datatype ") + NameDataType(given);
        return false;
    }
    return true;
}

// 1 integers, 2 floating point, 3 Boolean, 4 text, 0 other.
int ClassifyDataType(uint32_t datatype) {
    if (IsIntegerDataType(datatype)) return 1;
    if (datatype == rarur::sparkplug::Float || datatype == rarur::sparkplug::Double) return 2;
    if (datatype == rarur::sparkplug::Boolean) return 3;
    if (datatype == rarur::sparkplug::String || datatype == rarur::sparkplug::Text) return 4;
    return 0;
}

// The table is indexed by the Sparkplug datatype number, so its order must stay: 3 is Int32, 11
// Boolean. Numbers past the end get the fallback text.
const char* NameDataType(uint32_t datatype) {
    static const char* const names[] = {"Unknown", "Int8",    "Int16",  "Int32",    "Int64",
                                        "UInt8",   "UInt16",  "UInt32", "UInt64",   "Float",
                                        "Double",  "Boolean", "String", "DateTime", "Text"};
    return datatype < sizeof names / sizeof names[0] ? names[datatype] : "an unknown datatype";
}

// Only counts and logs; the caller must itself return or go on to the next metric.
void Refuse(BridgeNode& node, const std::string& what, const std::string& why) {
    ++node.commandsRefused;
    Say(what + ": refused: " + why);
}

// Sends all three counts together, as BridgeConsumer::OnWrite does after a write.
void PublishCommandCounts(BridgeNode& node) {
    PublishNow(node, FormNodeTopic(node, "NDATA"),
               FormNodeData(node, {nodeCommandsDone, nodeCommandsRefused, nodeCommandsFailed},
                            static_cast<uint64_t>(ReadWallClockMillis()), 0));
}

void Say(const std::string& text) { WriteNotice("zemhost bridge: " + text); }
}
