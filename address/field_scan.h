// One field of a gate address, read as the C library's formatted scan reads it with one of
// the parser's formats: "%0Nu" (decimal) or "%0Nx" / "%0NX" (hexadecimal), width N 1 to 9.
#pragma once
#include <cstdint>

// False when the scan converts nothing. A sign wraps the unsigned result, which read back as
// a signed number is the negative value that the range checks refuse.
bool ScanField(const char* at, const char* format, int32_t& value);
