// Which plant a new shared card is built from: the file CIFSIM_PLANT names, else cifsim.toml in
// the current directory, else the built-in plant.
#pragma once
#include <string>
#include "sim/card_state.h"

namespace cifsim {

std::string ConfiguredPlantName();  // the path, or "built-in"
// Builds `state`, card number `card`, from the configured plant. On failure writes the reason to
// standard error.
bool BuildConfiguredCard(CardState& state, unsigned short card, std::string& plantName);
// Copies a freshly built card over a used one, keeping the used one's header, lock and users.
void AdoptCard(CardState& used, const CardState& fresh);

}  // namespace cifsim
