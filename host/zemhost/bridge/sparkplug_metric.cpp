/*
 * Turns gate values into samples, decides whether a sample is worth publishing, and writes samples
 * into Sparkplug metrics. A read yields a sample from TakeSample, or from TakeNullSample when it
 * failed; HasChanged compares it with the last published one, and EncodeMetric puts it on the
 * wire. The metric's datatype steers both ends: it picks the sample field that is filled and the
 * protobuf field that is written, so both must be given the same one. The node's own metrics skip
 * samples and go through EncodeNodeMetric.
 */
#include "host/zemhost/bridge/sparkplug_metric.h"
#include <cmath>

namespace {
using rarur::sparkplug::DataType;
constexpr uint32_t qualityBad = 0;
constexpr uint32_t qualityGood = 192;

void AddProperty(SparkplugMetric& metric, const std::string& key, uint32_t type, uint32_t integer,
                 const std::string* text);
}

// Has no default case, so a compiler can warn when a ValueType is added without a mapping. The
// return after the switch covers a value outside the enumeration.
uint32_t ChooseDataType(ValueType type) {
    switch (type) {
    case ValueType::Bool:
        return rarur::sparkplug::Boolean;
    case ValueType::Int8:
        return rarur::sparkplug::Int8;
    case ValueType::Uint8:
        return rarur::sparkplug::UInt8;
    case ValueType::Int16:
        return rarur::sparkplug::Int16;
    case ValueType::Uint16:
        return rarur::sparkplug::UInt16;
    case ValueType::Uint32:
        return rarur::sparkplug::UInt32;
    case ValueType::Float:
        return rarur::sparkplug::Float;
    case ValueType::String:
        return rarur::sparkplug::String;
    case ValueType::Int32:
    case ValueType::Control:
    case ValueType::None:
        return rarur::sparkplug::Int32;
    }
    return rarur::sparkplug::Int32;
}

bool IsIntegerDataType(uint32_t datatype) {
    // Relies on the convention numbering its integer types in one run from Int8 to UInt64; Float,
    // Double, Boolean and String all come after it.
    return datatype >= rarur::sparkplug::Int8 && datatype <= rarur::sparkplug::UInt64;
}

// Fills just one of text, real and integer and leaves the others at their defaults, which
// HasChanged counts on when it adds differences. An element beyond what was read becomes a null
// sample with a reason, not a zero.
MetricSample TakeSample(const GateValue& value, int element, uint32_t datatype, uint64_t millis) {
    MetricSample sample;
    sample.isNull = false;
    sample.millis = millis;
    // A single gate has element -1 and takes the first value.
    size_t i = element < 0 ? 0 : static_cast<size_t>(element);
    if (datatype == rarur::sparkplug::String) {
        // A text is taken whole, whatever the element.
        sample.text = value.text;
    } else if (value.isReal) {
        if (i < value.reals.size())
            sample.real = value.reals[i];
        else
            sample = TakeNullSample("no such element in the value read", millis);
    } else if (i < value.integers.size()) {
        sample.integer = value.integers[i];
        // Any nonzero integer becomes 1, so a Boolean going from 1 to 2 is no change.
        if (datatype == rarur::sparkplug::Boolean) sample.integer = sample.integer != 0;
    } else {
        sample = TakeNullSample("no such element in the value read", millis);
    }
    return sample;
}

// Leaves isNull at its default of true.
MetricSample TakeNullSample(const std::string& reason, uint64_t millis) {
    MetricSample sample;
    sample.reason = reason;
    sample.millis = millis;
    return sample;
}

bool HasChanged(const MetricSample& published, const MetricSample& now, double deadband) {
    // Two nulls differ only by their reasons, so a new cause of failure is published while a
    // repeated one is not. The sample time never counts as a change.
    if (published.isNull || now.isNull) return published.isNull != now.isNull || published.reason != now.reason;
    if (published.text != now.text) return true;
    double delta = std::fabs(now.real - published.real) +
                   std::fabs(static_cast<double>(now.integer) - static_cast<double>(published.integer));
    // A NaN read is a change from any number before it, and from none after it.
    if (std::isnan(now.real) || std::isnan(published.real)) return std::isnan(now.real) != std::isnan(published.real);
    // The comparison is with the published sample, so slow drift adds up: with a deadband of 0.5
    // and 20.0 published, 20.5 is held back and 20.6 goes out. A deadband of 0 lets any difference
    // through.
    return deadband > 0 ? delta > deadband : delta != 0;
}

void EncodeMetric(const MetricDefinition& definition, const MetricSample& sample, MetricForm form, bool withName,
                  bool afterNull, SparkplugMetric& metric) {
    if (form == MetricForm::Birth || withName) metric.set_name(definition.name);
    metric.set_alias(definition.alias);
    metric.set_timestamp(sample.millis);
    // The datatype in data messages too: common decoders (npm's sparkplug-payload, which
    // Node-RED uses) read a value only by the datatype beside it, and it costs two bytes.
    metric.set_datatype(definition.datatype);
    if (form == MetricForm::Birth) {
        if (!definition.unit.empty()) AddProperty(metric, "engUnit", rarur::sparkplug::String, 0, &definition.unit);
    }
    if (sample.isNull) {
        // A null returns before the value switch, so the metric has no value field beside the null
        // mark, which shares a message with the datatype and properties.
        metric.set_is_null(true);
        AddProperty(metric, "Quality", rarur::sparkplug::Int32, qualityBad, nullptr);
        AddProperty(metric, "Reason", rarur::sparkplug::String, 0, &sample.reason);
        return;
    }
    // Cancels the bad quality sent with the null; in an ordinary run of values the property is
    // left out to save space.
    if (afterNull) AddProperty(metric, "Quality", rarur::sparkplug::Int32, qualityGood, nullptr);
    switch (definition.datatype) {
    case rarur::sparkplug::Boolean:
        metric.set_boolean_value(sample.integer != 0);
        break;
    case rarur::sparkplug::Float:
        metric.set_float_value(static_cast<float>(sample.real));
        break;
    case rarur::sparkplug::Double:
        metric.set_double_value(sample.real);
        break;
    case rarur::sparkplug::String:
        metric.set_string_value(sample.text);
        break;
    // Unsigned 32-bit values travel in the 64-bit field, where the common decoders look for
    // them; the signed kinds as their two's complement bit pattern in the 32-bit field.
    case rarur::sparkplug::UInt32:
    case rarur::sparkplug::Int64:
    case rarur::sparkplug::UInt64:
        metric.set_long_value(static_cast<uint64_t>(sample.integer));
        break;
    default:
        // Int8, Int16, Int32 and the small unsigned types come here. An integer of -1 is sent as
        // 4294967295, and the receiver restores the sign from the datatype.
        metric.set_int_value(static_cast<uint32_t>(sample.integer));
        break;
    }
}

// Writes everything but a Boolean to the 64-bit field, so callers pass only Boolean, Int64 or
// UInt64. Without the name a receiver must already know the alias from a birth.
void EncodeNodeMetric(const std::string& name, uint64_t alias, uint32_t datatype, uint64_t value, bool withName,
                      uint64_t millis, SparkplugMetric& metric) {
    if (withName) metric.set_name(name);
    metric.set_datatype(datatype);
    metric.set_alias(alias);
    metric.set_timestamp(millis);
    if (datatype == rarur::sparkplug::Boolean)
        metric.set_boolean_value(value != 0);
    else
        metric.set_long_value(value);
}

namespace {
void AddProperty(SparkplugMetric& metric, const std::string& key, uint32_t type, uint32_t integer,
                 const std::string* text) {
    // A property set holds keys and values as two parallel lists, so each call adds one to both;
    // an entry in only one of them would shift all later pairs.
    auto* set = metric.mutable_properties();
    set->add_keys(key);
    auto* value = set->add_values();
    value->set_type(type);
    // A non-null text selects the string field and integer is then ignored; type has to match that
    // choice.
    if (text)
        value->set_string_value(*text);
    else
        value->set_int_value(integer);
}
}
