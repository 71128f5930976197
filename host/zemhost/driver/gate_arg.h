// A gate as the user writes it: an address text, an optional type and an optional block
// size, as in A301005:int16, BS0200040, AO00_SPEED:float or B601700:uint16[64].
#pragma once
#include <cstdint>
#include <string>

enum class ValueType { None, Bool, Int8, Uint8, Int16, Uint16, Int32, Uint32, Float, String, Control };

struct GateArg {
    std::string text;      // as written
    std::string address;   // the driver's address text
    ValueType type = ValueType::None;
    bool typeGiven = false;
    bool isBlock = false;
    int32_t count = 1;
};

// False with why on a malformed text, an unknown type, or an object-name gate without type.
bool ParseGateArg(const std::string& text, GateArg& arg, std::string& why);
const char* DescribeType(ValueType type);
// The host type code SingleParse checks against the gate's data type.
int32_t ChooseHostType(ValueType type);
// The type a gate's data type calls for when the user gave none.
ValueType ChooseTypeForMemtype(int32_t memtype, bool hasBit);
// Whether a given type can show and set values of the data type (width comes from the
// data type, signedness from the type); false names the mismatch in why.
bool CheckTypeFitsMemtype(ValueType type, int32_t memtype, bool hasBit, std::string& why);
const char* DescribeMemtype(int32_t memtype);
