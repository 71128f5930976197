// One metric of the edge node: its definition (name, alias, datatype, where its value comes
// from, deadband, writable, unit), a sample of its value, and their encoding in a payload.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include "host/zemhost/driver/gate_arg.h"
#include "host/zemhost/driver/gate_value.h"
#include "sparkplug_b.pb.h"

using SparkplugPayload = rarur::sparkplug::Payload;
using SparkplugMetric = rarur::sparkplug::Payload::Metric;

struct MetricDefinition {
    std::string name;        // the gate's name, NAME[i] for element i of a block
    uint64_t alias = 0;      // unique within the node
    uint32_t datatype = 0;   // the convention's datatype number
    size_t row = 0;          // the gate it is read from (bridge's list)
    int element = -1;        // -1: a single gate
    double deadband = 0;     // a change of at most this much is not published
    bool writable = false;
    std::string unit;
};

// A value as read, or a null with the reason of the failed read.
struct MetricSample {
    bool isNull = true;
    std::string reason;
    int64_t integer = 0;   // integers and Booleans
    double real = 0;
    std::string text;
    uint64_t millis = 0;   // when it was read
};

uint32_t ChooseDataType(ValueType type);
bool IsIntegerDataType(uint32_t datatype);
MetricSample TakeSample(const GateValue& value, int element, uint32_t datatype, uint64_t millis);
MetricSample TakeNullSample(const std::string& reason, uint64_t millis);
// Whether now differs from what was last published beyond the deadband (numbers), at all
// (texts, Booleans), or in being null or not.
bool HasChanged(const MetricSample& published, const MetricSample& now, double deadband);

enum class MetricForm { Birth, Data };
// A birth names the metric and gives its alias, datatype and properties (unit); data gives the
// alias and datatype, and the name too when withName (stored messages, which may outlive the
// aliases).
// A null sample carries the quality property bad (0) and its reason; a value after a null
// carries quality good (192).
void EncodeMetric(const MetricDefinition& definition, const MetricSample& sample, MetricForm form, bool withName,
                  bool afterNull, SparkplugMetric& metric);
// A node metric of an unsigned count, a Boolean or a 64-bit integer.
void EncodeNodeMetric(const std::string& name, uint64_t alias, uint32_t datatype, uint64_t value, bool withName,
                      uint64_t millis, SparkplugMetric& metric);
