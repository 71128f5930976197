// Finding and reading the plant a shared card starts from.
#include "sim/plant_source.h"
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#include "sim/control.h"
#include "sim/plant_file.h"
#include "sim/plant_state.h"
#include "sim/file_checks.h"
#include "sim/trace.h"
#include "platform/clock.h"

namespace cifsim {

namespace {
constexpr const char* defaultPlantFile = "cifsim.toml";

bool FileExists(const char* path);
}  // namespace

// An empty CIFSIM_PLANT counts as unset. A file it names is not looked for here, so a mistyped
// path fails in BuildConfiguredCard instead of falling back to another plant.
std::string ConfiguredPlantName() {
    const char* named = std::getenv("CIFSIM_PLANT");
    if (named != nullptr && named[0] != 0) return named;
    if (FileExists(defaultPlantFile)) return defaultPlantFile;
    return "built-in";
}

bool BuildConfiguredCard(CardState& state, unsigned short card, std::string& plantName) {
    plantName = ConfiguredPlantName();
    Plant plant;
    std::string error;
    if (plantName == "built-in") {
        plant = BuiltInPlant();
    } else if (!LoadPlantFile(plantName, plant, error)) {
        std::fprintf(stderr, "cifsim: plant file refused: %s\n", error.c_str());
        return false;
    }
    char reason[200] = {};
    // Has to come before RestorePlantValues, which looks up stations and objects in the finished
    // state.
    if (!BuildCardState(plant, state, reason, sizeof reason)) {
        std::fprintf(stderr, "cifsim: plant file refused: %s: %s\n", plantName.c_str(), reason);
        return false;
    }
    std::snprintf(state.plantName, sizeof state.plantName, "%s", plantName.c_str());
    // Said once per card built, so that a user who forgot CIFSIM_PLANT sees why the gates differ.
    std::string said = DescribePlant(plantName, RestorePlantValues(state, plantName, card));
    std::fprintf(stderr, "%s\n", said.c_str());
    // Skips the 8 characters of "cifsim: ", with which both texts of DescribePlant begin.
    TraceEvent(said.c_str() + 8, NowMicros());
    return true;
}

// Copies every byte from plantName to the end of the struct. What must survive has to be declared
// before plantName, and what a new card replaces after it.
void AdoptCard(CardState& used, const CardState& fresh) {
    constexpr size_t from = offsetof(CardState, plantName);
    std::memcpy(reinterpret_cast<char*>(&used) + from, reinterpret_cast<const char*>(&fresh) + from,
                sizeof(CardState) - from);
}

namespace {
// Asks for 0 bytes, so only the kind of file matters: a directory or FIFO of that name counts as
// absent.
bool FileExists(const char* path) {
    std::vector<uint8_t> none;
    std::string refusal;
    return ReadRegularFile(path, none, 0, refusal);
}
}  // namespace

}  // namespace cifsim
