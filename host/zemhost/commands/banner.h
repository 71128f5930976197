// The driver's banner is code page 437 with CR LF line ends; a UTF-8 terminal needs the box
// characters as Unicode and plain line ends.
#pragma once
#include <string>

std::string ConvertBannerToUtf8(const char* banner);
