// cifsim: what the simulated card would use here, and forgetting the values a plant keeps
// between runs.
//   cifsim status   which plant a card opened in this directory is built from, and its kept values
//   cifsim reset    forget the kept values: the next card built takes the plant file's own
#include <sys/stat.h>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include "sim/plant_source.h"
#include "sim/control.h"
#include "sim/plant_state.h"

namespace {
int ShowStatus();
int ResetValues();
std::string DescribeWhen(const std::string& path);
}  // namespace

int main(int argc, char** argv) {
    // Anything but exactly one argument leaves the command empty, which matches nothing below and
    // ends in the usage text.
    std::string command = argc == 2 ? argv[1] : "";
    if (command == "status") return ShowStatus();
    if (command == "reset") return ResetValues();
    std::fprintf(stderr,
                 "usage: cifsim status|reset\n"
                 "  status  the plant a card opened here is built from (CIFSIM_PLANT, else cifsim.toml here,\n"
                 "          else the built-in plant) and the values it keeps from earlier runs\n"
                 "  reset   forget those values: the next card built takes the plant file's own\n");
    // Asking for help counts as success; a missing or unknown command does not. The usage text
    // goes to stderr in both cases.
    return command == "-h" || command == "--help" ? 0 : 64;
}

namespace {
// Card 0 always, as a card opened here would be; the other cards of the plant where they keep
// values of their own.
int ShowStatus() {
    std::string plant = cifsim::ConfiguredPlantName();
    std::printf("plant         %s\n", plant == "built-in" ? "built-in (CIFSIM_PLANT unset, no cifsim.toml here)" : plant.c_str());
    for (unsigned short card = 0; card < cifsim::maxCards; ++card) {
        std::string path = cifsim::ValuesFileOf(plant, card);
        uint64_t fingerprint = 0;
        unsigned objects = 0;
        bool kept = !path.empty() && cifsim::ReadValuesFingerprint(path, fingerprint, objects);
        if (card != 0 && !kept) continue;
        if (card != 0) std::printf("card %u\n", static_cast<unsigned>(card));
        std::printf("values file   %s\n", path.empty() ? "none (no CIFSIM_STATE_DIR, XDG_STATE_HOME or HOME)" : path.c_str());
        if (!kept) {
            std::printf("kept values   none: a card starts with the plant's own values\n");
        } else if (fingerprint != cifsim::FingerprintPlant(plant)) {
            std::printf("kept values   for an earlier text of the plant file: not used, the plant's own values are\n");
        } else {
            std::printf("kept values   %u objects, last written %s\n", objects, DescribeWhen(path).c_str());
        }
    }
    return 0;
}

int ResetValues() {
    std::string plant = cifsim::ConfiguredPlantName();
    bool any = false;
    for (unsigned short card = 0; card < cifsim::maxCards; ++card) {
        std::string path = cifsim::ValuesFileOf(plant, card);
        if (path.empty() || std::remove(path.c_str()) != 0) continue;
        any = true;
        std::printf("plant %s: kept values forgotten (%s removed); a card open now keeps its values until it is closed\n",
                    plant.c_str(), path.c_str());
    }
    if (!any) std::printf("plant %s keeps no values: nothing to reset\n", plant.c_str());
    return 0;
}

std::string DescribeWhen(const std::string& path) {
    struct stat info;
    // The file was read a moment earlier but may have been removed since, so a failed stat still
    // gives a printable text.
    if (stat(path.c_str(), &info) != 0) return "at an unknown time";
    char text[40];
    std::time_t when = info.st_mtime;
    // The time is shown in the local time zone. The text takes 19 characters for a four-digit
    // year, well within the buffer.
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", std::localtime(&when));
    return text;
}
}  // namespace
