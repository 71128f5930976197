// A gate as the user writes it: an address text, an optional type and an optional block
// size, as in A301005:int16, BS0200040, AO00_SPEED:float or B601700:uint16[64].
#pragma once
#include <cstdint>
#include <string>

enum class ValueType { None, Bool, Int8, Uint8, Int16, Uint16, Int32, Uint32, Float, String, Control };
// How integer values are shown: decimal, or the bit pattern of the element's width in
// hexadecimal (0x) or binary (0b); written A301100:hex, A301100:int16:bin, B601700[64]:hex.
enum class ValueView { Decimal, Hex, Bin };

struct GateArg {
    std::string text;      // as written
    std::string address;   // the driver's address text
    ValueType type = ValueType::None;
    bool typeGiven = false;
    bool isBlock = false;
    int32_t count = 1;
    ValueView view = ValueView::Decimal;
};

// False with why on a malformed text, an unknown type, or an object-name gate without type.
bool ParseGateArg(const std::string& text, GateArg& arg, std::string& why);
const char* DescribeType(ValueType type);
// dec, hex, bin; false for another word.
bool ReadViewWord(const std::string& word, ValueView& view);
// False with why when the view does not apply to the type (only integers have a bit pattern).
bool CheckViewFitsType(ValueView view, ValueType type, std::string& why);
// The host type code SingleParse checks against the gate's data type.
int32_t ChooseHostType(ValueType type);
// The type a gate's data type calls for when the user gave none.
ValueType ChooseTypeForMemtype(int32_t memtype, bool hasBit);
// Whether a given type can show and set values of the data type (width comes from the
// data type, signedness from the type); false names the mismatch in why.
bool CheckTypeFitsMemtype(ValueType type, int32_t memtype, bool hasBit, std::string& why);
const char* DescribeMemtype(int32_t memtype);
