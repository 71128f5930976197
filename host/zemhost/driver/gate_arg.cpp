// Reading a gate's text and matching its type with the gate's data type.
#include "host/zemhost/driver/gate_arg.h"
#include <cctype>
#include <cstdlib>
#include "include/codes.h"
#include "include/gate_types.h"

namespace {
// Blocks beyond this cannot be accepted by any station; refusing them here keeps a typo
// from allocating a huge buffer.
constexpr long largestBlock = 65535;

struct TypeWord {
    const char* word;
    ValueType type;
};
constexpr TypeWord typeWords[] = {
    {"bool", ValueType::Bool},     {"bit", ValueType::Bool},       {"digital", ValueType::Bool},
    {"int8", ValueType::Int8},     {"uint8", ValueType::Uint8},    {"int16", ValueType::Int16},
    {"uint16", ValueType::Uint16}, {"int32", ValueType::Int32},    {"uint32", ValueType::Uint32},
    {"float", ValueType::Float},   {"string", ValueType::String},
};

bool ReadTypeWord(const std::string& word, ValueType& type);
bool TakeViewWord(std::string& rest, ValueView& view);
ValueType GuessTypeFromAddress(const std::string& address);
std::string Lower(std::string text);
}

bool ParseGateArg(const std::string& text, GateArg& arg, std::string& why) {
    arg = GateArg{};
    arg.text = text;
    std::string rest = text;
    // A view may stand last, after a block count too; address texts never hold a colon.
    bool viewGiven = TakeViewWord(rest, arg.view);
    if (!rest.empty() && rest.back() == ']') {
        size_t open = rest.rfind('[');
        if (open == std::string::npos) {
            why = "gate " + text + ": ']' without '['";
            return false;
        }
        std::string digits = rest.substr(open + 1, rest.size() - open - 2);
        char* end = nullptr;
        long n = digits.empty() ? 0 : std::strtol(digits.c_str(), &end, 10);
        if (digits.empty() || *end != '\0' || !std::isdigit(static_cast<unsigned char>(digits[0])) || n < 1 ||
            n > largestBlock) {
            why = "gate " + text + ": block size must be a number from 1 to " + std::to_string(largestBlock);
            return false;
        }
        arg.isBlock = true;
        arg.count = static_cast<int32_t>(n);
        rest.resize(open);
    }
    // Left alone, a block count without its ']' would reach the driver as part of the address
    // and come back as an address error that does not name the bracket.
    if (rest.find('[') != std::string::npos || rest.find(']') != std::string::npos) {
        why = "gate " + text + ": '[' without ']'";
        return false;
    }
    if (!viewGiven) TakeViewWord(rest, arg.view);
    // Address texts never hold a colon, object names included, so the last one starts the type.
    size_t colon = rest.rfind(':');
    if (colon != std::string::npos) {
        std::string word = rest.substr(colon + 1);
        if (!ReadTypeWord(word, arg.type)) {
            why = "gate " + text + ": unknown type '" + word +
                  "' (bool, int8, uint8, int16, uint16, int32, uint32, float, string; views hex, bin)";
            return false;
        }
        arg.typeGiven = true;
        rest.resize(colon);
    }
    if (rest.empty()) {
        why = "gate " + text + ": no address";
        return false;
    }
    arg.address = rest;
    if (!arg.typeGiven) {
        arg.type = GuessTypeFromAddress(rest);
        if (arg.type == ValueType::None) {
            why = "gate " + text + ": an object-name gate needs its type, for example " + rest + ":float";
            return false;
        }
    }
    return true;
}

bool ReadViewWord(const std::string& word, ValueView& view) {
    std::string lower = Lower(word);
    if (lower == "hex") view = ValueView::Hex;
    else if (lower == "bin") view = ValueView::Bin;
    else if (lower == "dec") view = ValueView::Decimal;
    else return false;
    return true;
}

bool CheckViewFitsType(ValueView view, ValueType type, std::string& why) {
    if (view == ValueView::Decimal) return true;
    switch (type) {
    case ValueType::Int8:
    case ValueType::Uint8:
    case ValueType::Int16:
    case ValueType::Uint16:
    case ValueType::Int32:
    case ValueType::Uint32: return true;
    default: break;
    }
    why = std::string("a ") + (view == ValueView::Hex ? "hex" : "bin") + " view is for integer gates and blocks, not " +
          DescribeType(type);
    return false;
}

const char* DescribeType(ValueType type) {
    switch (type) {
    case ValueType::Bool: return "bool";
    case ValueType::Int8: return "int8";
    case ValueType::Uint8: return "uint8";
    case ValueType::Int16: return "int16";
    case ValueType::Uint16: return "uint16";
    case ValueType::Int32: return "int32";
    case ValueType::Uint32: return "uint32";
    case ValueType::Float: return "float";
    case ValueType::String: return "string";
    case ValueType::Control: return "control";
    case ValueType::None: break;
    }
    return "none";
}

int32_t ChooseHostType(ValueType type) {
    switch (type) {
    case ValueType::Bool: return hostTypeDigital;
    case ValueType::Int8:
    case ValueType::Int16: return hostTypeInt16a;
    case ValueType::Uint8:
    case ValueType::Uint16: return hostTypeInt16b;
    case ValueType::Int32: return hostTypeInt32a;
    case ValueType::Uint32: return hostTypeInt32b;
    case ValueType::Float: return hostTypeFloat;
    case ValueType::String: return hostTypeString;
    case ValueType::Control:
    case ValueType::None: break;
    }
    return hostTypeInt16a;
}

ValueType ChooseTypeForMemtype(int32_t memtype, bool hasBit) {
    const GateType& gateType = GateTypeOf(memtype);
    if (IsControlMemtype(memtype)) return ValueType::Control;
    if (hasBit) return ValueType::Bool;
    switch (gateType.coding) {
    case ValueCoding::Truth: return ValueType::Bool;
    case ValueCoding::Byte: return gateType.isSigned ? ValueType::Int8 : ValueType::Uint8;
    case ValueCoding::Word: return gateType.isSigned ? ValueType::Int16 : ValueType::Uint16;
    case ValueCoding::Long: return gateType.isSigned ? ValueType::Int32 : ValueType::Uint32;
    case ValueCoding::Real: return ValueType::Float;
    case ValueCoding::Text: return ValueType::String;
    case ValueCoding::None: break;
    }
    return ValueType::None;
}

bool CheckTypeFitsMemtype(ValueType type, int32_t memtype, bool hasBit, std::string& why) {
    bool fits = false;
    const ValueCoding coding = GateTypeOf(memtype).coding;
    const bool integerMemtype =
        coding == ValueCoding::Byte || coding == ValueCoding::Word || coding == ValueCoding::Long;
    switch (type) {
    case ValueType::Bool: fits = coding == ValueCoding::Truth || hasBit; break;
    case ValueType::Int8:
    case ValueType::Uint8:
    case ValueType::Int16:
    case ValueType::Uint16:
    case ValueType::Int32:
    case ValueType::Uint32: fits = integerMemtype || coding == ValueCoding::Truth; break;
    case ValueType::Float: fits = coding == ValueCoding::Real; break;
    case ValueType::String: fits = coding == ValueCoding::Text; break;
    case ValueType::Control:
    case ValueType::None: break;
    }
    if (IsControlMemtype(memtype)) fits = true;
    if (!fits)
        why = std::string("type ") + DescribeType(type) + " does not fit the gate's data type, " + DescribeMemtype(memtype) +
              (hasBit ? " with a bit number" : "");
    return fits;
}

const char* DescribeMemtype(int32_t memtype) { return GateTypeOf(memtype).name; }

namespace {
bool ReadTypeWord(const std::string& word, ValueType& type) {
    std::string lower = Lower(word);
    for (const TypeWord& entry : typeWords) {
        if (lower == entry.word) {
            type = entry.type;
            return true;
        }
    }
    return false;
}

// Takes a last ":hex", ":bin" or ":dec" off the text.
bool TakeViewWord(std::string& rest, ValueView& view) {
    size_t colon = rest.rfind(':');
    if (colon == std::string::npos || !ReadViewWord(rest.substr(colon + 1), view)) return false;
    rest.resize(colon);
    return true;
}

// A numeric address says its data type in its second character and has a bit number when
// it runs to an eighth; a string address says 'S'; an object name says nothing.
ValueType GuessTypeFromAddress(const std::string& address) {
    if (address[0] == '$') return ValueType::Control;
    if (address.size() < 2) return ValueType::Int16;   // the driver refuses it with its reason
    char kind = address[1];
    if (kind == 'O') return ValueType::None;
    if (kind == 'S') return ValueType::String;
    if (kind >= '1' && kind <= '8') return ChooseTypeForMemtype(kind - '0', address.size() >= 8);
    return ValueType::Int16;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}
