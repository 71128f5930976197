// Values of a gate and their place in the host's value buffer: single gates in word 1 of
// four bytes (16-bit kinds), in bytes 0-3 (32-bit kinds) or as length + 1 characters; block
// reads in 16- or 32-bit slots, block writes of 8-bit kinds one byte per element, bit blocks
// packed 8 or 16 to a slot.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "host/zemhost/driver/gate_arg.h"

// What the driver made of a gate, as far as its buffer layout goes.
struct GateShape {
    int32_t memtype = 0;
    int32_t bit = -1;
    bool isBlock = false;
    int32_t count = 1;
    int32_t stringLength = 0;
    ValueType type = ValueType::None;   // the signedness and form values are shown in
};

struct GateValue {
    std::vector<int64_t> integers;   // integer, boolean and control kinds
    std::vector<float> reals;        // floating point
    std::string text;                // strings
    bool isText = false;
    bool isReal = false;
    bool isList = false;
    int32_t bits = 0;                       // an integer element's width, for the views
    ValueView view = ValueView::Decimal;    // how FormatValue shows integers in plain text
};

size_t CountBufferBytes(const GateShape& shape);
GateValue ReadBuffer(const GateShape& shape, const std::vector<unsigned char>& buffer);
void FillBuffer(const GateShape& shape, const GateValue& value, std::vector<unsigned char>& buffer);
// Reads the user's text for a write; false (with why) when it does not fit the gate.
bool ParseValueText(const GateShape& shape, const std::string& text, GateValue& value, std::string& why);

enum class ValueStyle { Plain, Json };
// Plain shows integers in the value's view; Json keeps them numbers.
std::string FormatValue(const GateValue& value, ValueStyle style);
// One integer's bit pattern of the width given: 0x and bits/4 digits, or 0b and bits digits.
std::string FormatBitPattern(int64_t integer, int32_t bits, ValueView view);
// A string in double quotes with backslash escapes, as JSON writes it.
std::string QuoteText(const std::string& text);
