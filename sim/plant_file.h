// The plant file: a plant read from TOML, as a file or as text.
#pragma once
#include <string>
#include "sim/plant.h"

namespace cifsim {

// Reads a plant file (TOML). On failure returns false with the reason ("file:line: what").
bool LoadPlantFile(const std::string& path, Plant& plant, std::string& error);
bool ParsePlantText(const std::string& text, const std::string& sourceName, Plant& plant, std::string& error);

}  // namespace cifsim
