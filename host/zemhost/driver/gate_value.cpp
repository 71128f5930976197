// Moving values between the user's text, zemhost's own form and the host's value buffer.
#include "host/zemhost/driver/gate_value.h"
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "include/codes.h"
#include "include/gate_types.h"

namespace {
enum class ElementKind { Bool, Integer, Real, Text };

struct ElementForm {
    ElementKind kind = ElementKind::Integer;
    int bits = 16;
    bool isSigned = false;
};

ElementForm ChooseReadForm(const GateShape& shape);
ElementForm ChooseWriteForm(const GateShape& shape);
int64_t Interpret(uint32_t raw, const ElementForm& form);
uint16_t TakeWord(const std::vector<unsigned char>& b, size_t at);
uint32_t TakeLong(const std::vector<unsigned char>& b, size_t at);
void PutWord(std::vector<unsigned char>& b, size_t at, uint16_t v);
void PutLong(std::vector<unsigned char>& b, size_t at, uint32_t v);
bool ParseElement(const ElementForm& form, const std::string& text, int64_t& integer, float& real, std::string& why);
std::vector<std::string> SplitList(const std::string& text);
size_t MeasureUtf8Sequence(const std::string& text, size_t at);
std::string Trim(const std::string& text);
std::string FormatReal(float value, ValueStyle style);
}

size_t CountBufferBytes(const GateShape& shape) {
    // Large enough for every layout: 32-bit slots for each element or a string of 80.
    return static_cast<size_t>(shape.count) * 4 + 256;
}

GateValue ReadBuffer(const GateShape& shape, const std::vector<unsigned char>& buffer) {
    GateValue value;
    ElementForm form = ChooseReadForm(shape);
    value.isList = shape.isBlock;
    if (form.kind == ElementKind::Text) {
        value.isText = true;
        if (shape.isBlock) return value;   // the driver copies nothing for a string block
        size_t length = static_cast<size_t>(shape.stringLength);
        const char* chars = reinterpret_cast<const char*>(buffer.data());
        value.text.assign(chars, strnlen(chars, length));
        return value;
    }
    value.isReal = form.kind == ElementKind::Real;
    value.bits = form.kind == ElementKind::Integer ? form.bits : 0;
    int32_t elements = shape.isBlock ? shape.count : 1;
    int32_t memtype = shape.memtype;
    bool wide = GateTypeOf(memtype).hostBits == 32;
    for (int32_t k = 0; k < elements; ++k) {
        uint32_t raw = 0;
        if (shape.isBlock) raw = wide ? TakeLong(buffer, 4 * k) : TakeWord(buffer, 2 * k);
        else raw = wide ? TakeLong(buffer, 0) : TakeWord(buffer, 2);
        if (form.kind == ElementKind::Real) {
            float real;
            std::memcpy(&real, &raw, sizeof real);
            value.reals.push_back(real);
        } else {
            value.integers.push_back(Interpret(raw, form));
        }
    }
    return value;
}

void FillBuffer(const GateShape& shape, const GateValue& value, std::vector<unsigned char>& buffer) {
    std::fill(buffer.begin(), buffer.end(), 0);
    int32_t memtype = shape.memtype;
    if (value.isText) {
        size_t n = std::min(value.text.size(), buffer.size() - 1);
        std::memcpy(buffer.data(), value.text.data(), n);
        return;
    }
    auto raw = [&](size_t k) -> uint32_t {
        if (value.isReal) {
            uint32_t bits;
            std::memcpy(&bits, &value.reals[k], sizeof bits);
            return bits;
        }
        return static_cast<uint32_t>(value.integers[k]);
    };
    if (!shape.isBlock) {
        bool wide = GateTypeOf(memtype).hostBits == 32;
        if (wide && shape.bit == -1) PutLong(buffer, 0, raw(0));
        else PutWord(buffer, 2, static_cast<uint16_t>(raw(0)));
        return;
    }
    size_t elements = value.isReal ? value.reals.size() : value.integers.size();
    const GateType& gateType = GateTypeOf(memtype);
    bool eightBit = gateType.coding == ValueCoding::Byte;
    bool sixteenBit = gateType.coding == ValueCoding::Word;
    for (size_t k = 0; k < elements; ++k) {
        uint32_t v = raw(k);
        if (shape.bit != -1 && (eightBit || sixteenBit)) {
            // Bit blocks: element k is bit k mod 8 (or 16) of slot k div 8 (or 16).
            size_t per = eightBit ? 8 : 16;
            size_t slot = 2 * (k / per);
            if (v) PutWord(buffer, slot, static_cast<uint16_t>(TakeWord(buffer, slot) | (1u << (k % per))));
        } else if (gateType.coding == ValueCoding::Truth || eightBit) {
            buffer[k] = static_cast<unsigned char>(v);
        } else if (sixteenBit) {
            PutWord(buffer, 2 * k, static_cast<uint16_t>(v));
        } else {
            PutLong(buffer, 4 * k, v);
        }
    }
}

bool ParseValueText(const GateShape& shape, const std::string& text, GateValue& value, std::string& why) {
    value = GateValue{};
    ElementForm form = ChooseWriteForm(shape);
    value.isList = shape.isBlock;
    if (form.kind == ElementKind::Text) {
        if (shape.isBlock) {
            why = "a string block cannot be written";
            return false;
        }
        std::string s = text;
        if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
        if (s.size() > static_cast<size_t>(shape.stringLength)) {
            why = "the string has " + std::to_string(s.size()) + " characters, the gate holds " +
                  std::to_string(shape.stringLength);
            return false;
        }
        value.isText = true;
        value.text = s;
        return true;
    }
    value.isReal = form.kind == ElementKind::Real;
    value.bits = form.kind == ElementKind::Integer ? form.bits : 0;
    std::vector<std::string> items = shape.isBlock ? SplitList(text) : std::vector<std::string>{Trim(text)};
    if (shape.isBlock && items.size() != static_cast<size_t>(shape.count)) {
        why = "the block holds " + std::to_string(shape.count) + " values, " + std::to_string(items.size()) +
              " given";
        return false;
    }
    for (const std::string& item : items) {
        int64_t integer = 0;
        float real = 0;
        if (!ParseElement(form, item, integer, real, why)) return false;
        if (value.isReal) value.reals.push_back(real);
        else value.integers.push_back(integer);
    }
    return true;
}

std::string FormatValue(const GateValue& value, ValueStyle style) {
    if (value.isText && !value.isList) return QuoteText(value.text);
    size_t n = value.isReal ? value.reals.size() : value.integers.size();
    std::string out;
    for (size_t k = 0; k < n; ++k) {
        if (k) out += style == ValueStyle::Json ? "," : ", ";
        if (value.isReal) out += FormatReal(value.reals[k], style);
        else if (style == ValueStyle::Plain && value.view != ValueView::Decimal && value.bits > 0)
            out += FormatBitPattern(value.integers[k], value.bits, value.view);
        else out += std::to_string(value.integers[k]);
    }
    return value.isList ? "[" + out + "]" : out;
}

std::string FormatBitPattern(int64_t integer, int32_t bits, ValueView view) {
    uint64_t pattern = static_cast<uint64_t>(integer) & (bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1);
    std::string out = view == ValueView::Hex ? "0x" : "0b";
    if (view == ValueView::Hex) {
        static const char digits[] = "0123456789ABCDEF";
        for (int shift = (bits + 3) / 4 * 4 - 4; shift >= 0; shift -= 4) out += digits[(pattern >> shift) & 0xF];
    } else {
        for (int bit = bits - 1; bit >= 0; --bit) out += (pattern >> bit) & 1 ? '1' : '0';
    }
    return out;
}

// JSON is UTF-8: a valid sequence passes as it is, and a byte that begins none (a station's
// Latin-1 text, bytes another process left in shared memory) is written as the character of
// its value, \u00XX, so that the line stays JSON whatever the text held.
std::string QuoteText(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = text[i];
        const size_t sequence = c >= 0x80 ? MeasureUtf8Sequence(text, i) : 0;
        if (sequence > 0) {
            out.append(text, i, sequence);
            i += sequence - 1;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", c);
            out += esc;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {
ElementForm ChooseReadForm(const GateShape& shape) {
    ElementForm form;
    int32_t memtype = shape.memtype;
    const ValueCoding coding = GateTypeOf(memtype).coding;
    if (IsControlMemtype(memtype)) return {ElementKind::Integer, 16, false};
    if (coding == ValueCoding::Text) return {ElementKind::Text, 0, false};
    if (coding == ValueCoding::Real) return {ElementKind::Real, 32, false};
    // A single bit gate reads as 0 or 1; a block ignores the bit number and reads elements.
    if (coding == ValueCoding::Truth || (shape.bit != -1 && !shape.isBlock)) return {ElementKind::Bool, 1, false};
    // The station's width, or the host slot's 16 bits for a memtype without a row.
    const GateType& gateType = GateTypeOf(memtype);
    form.bits = gateType.elementBytes != 0 ? 8 * gateType.elementBytes : 16;
    form.isSigned = gateType.isSigned;
    switch (shape.type) {
    case ValueType::Int8:
    case ValueType::Int16:
    case ValueType::Int32: form.isSigned = true; break;
    case ValueType::Uint8:
    case ValueType::Uint16:
    case ValueType::Uint32: form.isSigned = false; break;
    default: break;
    }
    if (shape.bit != -1) form.isSigned = false;
    return form;
}

ElementForm ChooseWriteForm(const GateShape& shape) {
    if (shape.bit != -1 && GateTypeOf(shape.memtype).coding != ValueCoding::Text) return {ElementKind::Bool, 1, false};
    return ChooseReadForm(shape);
}

int64_t Interpret(uint32_t raw, const ElementForm& form) {
    if (form.kind == ElementKind::Bool) return raw != 0 ? 1 : 0;
    uint64_t mask = (uint64_t{1} << form.bits) - 1;
    uint64_t v = raw & mask;
    if (form.isSigned && (v >> (form.bits - 1)) != 0) return static_cast<int64_t>(v) - static_cast<int64_t>(mask) - 1;
    return static_cast<int64_t>(v);
}

uint16_t TakeWord(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t TakeLong(const std::vector<unsigned char>& b, size_t at) {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void PutWord(std::vector<unsigned char>& b, size_t at, uint16_t v) {
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}
void PutLong(std::vector<unsigned char>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// Integers in decimal within the element's range, or in hexadecimal (0x...) as a bit
// pattern of the element's width; booleans as 0/1, true/false, on/off, yes/no.
bool ParseElement(const ElementForm& form, const std::string& text, int64_t& integer, float& real, std::string& why) {
    if (text.empty()) {
        why = "empty value";
        return false;
    }
    if (form.kind == ElementKind::Bool) {
        static const char* const truths[] = {"1", "true", "on", "yes"};
        static const char* const falsehoods[] = {"0", "false", "off", "no"};
        for (const char* t : truths)
            if (text == t) return integer = 1, true;
        for (const char* f : falsehoods)
            if (text == f) return integer = 0, true;
        why = "'" + text + "' is not a bit value (0/1, true/false, on/off, yes/no)";
        return false;
    }
    if (form.kind == ElementKind::Real) {
        char* end = nullptr;
        errno = 0;
        real = std::strtof(text.c_str(), &end);
        if (*end != '\0') {
            why = "'" + text + "' is not a number";
            return false;
        }
        // A number beyond the float range would otherwise be written as infinity.
        if (errno == ERANGE && std::isinf(real)) {
            why = "'" + text + "' is outside the float range (-3.4e38..3.4e38)";
            return false;
        }
        return true;
    }
    bool negative = text[0] == '-';
    size_t at = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    bool hex = text.size() > at + 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X');
    if (hex) at += 2;
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(text.data() + at, text.data() + text.size(), magnitude, hex ? 16 : 10);
    if (ec != std::errc() || end != text.data() + text.size() || at == text.size()) {
        why = "'" + text + "' is not an integer";
        return false;
    }
    int64_t low = form.isSigned ? -(int64_t{1} << (form.bits - 1)) : 0;
    int64_t high = form.isSigned ? (int64_t{1} << (form.bits - 1)) - 1 : (int64_t{1} << form.bits) - 1;
    if (hex && !negative) {
        if (magnitude > static_cast<uint64_t>((int64_t{1} << form.bits) - 1)) {
            why = "'" + text + "' does not fit " + std::to_string(form.bits) + " bits";
            return false;
        }
        integer = static_cast<int64_t>(magnitude);
        return true;
    }
    if (magnitude > (uint64_t{1} << 40)) magnitude = uint64_t{1} << 40;   // out of range either way
    int64_t v = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
    if (v < low || v > high) {
        why = "'" + text + "' is outside " + std::to_string(low) + ".." + std::to_string(high);
        return false;
    }
    integer = v;
    return true;
}

std::vector<std::string> SplitList(const std::string& text) {
    std::string s = Trim(text);
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']') s = s.substr(1, s.size() - 2);
    std::vector<std::string> items;
    if (Trim(s).empty()) return items;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(',', start);
        items.push_back(Trim(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return items;
}

std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

std::string FormatReal(float value, ValueStyle style) {
    if (!std::isfinite(value)) {
        if (style == ValueStyle::Json) return "null";
        return std::isnan(value) ? "nan" : (value > 0 ? "inf" : "-inf");
    }
    char text[32];
    auto [end, ec] = std::to_chars(text, text + sizeof text, value);
    return std::string(text, ec == std::errc() ? end : text);
}

// The length of the valid UTF-8 sequence of two to four bytes at at (no overlong form, no
// surrogate, nothing above U+10FFFF), or 0.
size_t MeasureUtf8Sequence(const std::string& text, size_t at) {
    const unsigned char lead = text[at];
    size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;   // the second byte's range
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3, low = lead == 0xE0 ? 0xA0 : 0x80, high = lead == 0xED ? 0x9F : 0xBF;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4, low = lead == 0xF0 ? 0x90 : 0x80, high = lead == 0xF4 ? 0x8F : 0xBF;
    if (length == 0 || text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const unsigned char c = text[at + k];
        if (c < (k == 1 ? low : 0x80) || c > (k == 1 ? high : 0xBF)) return 0;
    }
    return length;
}
}
