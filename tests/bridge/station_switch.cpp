// Takes a station of the simulated card's shared plant down or up again from outside the
// processes that use it: station_switch CR up|down (the card named by CIFSIM_NAMESPACE and
// CIFSIM_PLANT, card 0). The connection stays as set until set again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "include/cif_api.h"
#include "sim/control.h"

int main(int argc, char** argv) {
    if (argc != 3 || (std::strcmp(argv[2], "up") != 0 && std::strcmp(argv[2], "down") != 0)) {
        std::fprintf(stderr, "usage: station_switch CR up|down\n");
        return 64;
    }
    int cr = std::atoi(argv[1]);
    short rc = DevOpenDriver(0);
    if (rc != 0) {
        std::fprintf(stderr, "station_switch: DevOpenDriver: %d\n", rc);
        return 2;
    }
    bool done = cifsim::SetConnected(0, static_cast<uint8_t>(cr), std::strcmp(argv[2], "up") == 0);
    DevCloseDriver(0);
    if (!done) {
        std::fprintf(stderr, "station_switch: no station on CR %d\n", cr);
        return 1;
    }
    return 0;
}
