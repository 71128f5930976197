// The fields that zemhost's records share, in CSV and in JSON lines: a gate's type as shown,
// a result in words, values in the form each format wants.
#pragma once
#include <cstdint>
#include <string>
#include "host/zemhost/driver/gate.h"

// The type the gate's values show in, with [COUNT] for a block: int16, float, uint16[64].
std::string DescribeGateType(const Gate& gate);
// ok, refused or error.
std::string NameStatus(int32_t result);
// Quoted when it holds a comma, a quote or a line end, with quotes doubled.
std::string QuoteCsvField(const std::string& text);
// A value as one CSV field: a string as its text (a spreadsheet shows it as it is), a block
// as [a, b, ...], anything else as zemhost prints it.
std::string FormatCsvValue(const GateValue& value);
