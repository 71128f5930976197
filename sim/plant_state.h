// The plant's values between runs: a real plant keeps what was written to it when the host
// goes away, while the simulated card is rebuilt each time its first user opens it. So the
// values written to a shared card's stations are kept in a small file of the user, named after
// the namespace and the plant, and taken again when the same plant file builds the card anew.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "cif_message.h"
#include "sim/card_state.h"

namespace cifsim {

// What became of the kept values when a card was built.
enum class KeptValues { None, Taken, PlantChanged, Unreadable };

// Names the values file of the plant in `state`, and takes the values it holds when it was
// written for this very plant file (its content unchanged).
KeptValues RestorePlantValues(CardState& state, const std::string& plantName, unsigned short card);
// After a request that the card answered: a confirmed write is kept at once, so that a
// process killed a moment later loses nothing.
void KeepValuesAfter(const CardState& state, const CifMessage& request, const CifMessage& reply);
// The writer of what KeepValuesAfter copied, run without the card's lock; `order` ranks the
// write among the card's writes.
void WriteKeptValues(const std::string& path, uint64_t fingerprint, uint64_t order, const std::vector<uint8_t>& bytes);

// Where the values of a plant are kept: CIFSIM_STATE_DIR, else $XDG_STATE_HOME/cifsim, else
// ~/.local/state/cifsim (%LOCALAPPDATA%\cifsim on Windows); empty when none can be found.
std::string ValuesDirectory();
std::string ValuesFileOf(const std::string& plantName, unsigned short card);
// The plant text's fingerprint as the values file records it (0 when the file cannot be read).
uint64_t FingerprintPlant(const std::string& plantName);
// The fingerprint a values file was written for; false when it is missing or not one.
bool ReadValuesFingerprint(const std::string& path, uint64_t& fingerprint, unsigned& objects);
// One line for the user: which plant the card uses and whether earlier values were taken.
std::string DescribePlant(const std::string& plantName, KeptValues kept);

}  // namespace cifsim
