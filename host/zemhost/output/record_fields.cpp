#include "host/zemhost/output/record_fields.h"

std::string DescribeGateType(const Gate& gate) {
    std::string text = DescribeType(gate.ready ? gate.shape.type : gate.arg.type);
    if (gate.arg.isBlock) {
        text += '[';
        text += std::to_string(gate.arg.count);
        text += ']';
    }
    return text;
}

std::string NameStatus(int32_t result) {
    return result == 0 ? "ok" : result == 1 ? "refused" : "error";
}

std::string QuoteCsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string FormatCsvValue(const GateValue& value) {
    if (value.isText && !value.isList) return QuoteCsvField(value.text);
    return QuoteCsvField(FormatValue(value, ValueStyle::Plain));
}
