// The board half of a card that always works: open, init, reset, exit and close succeed, and
// the information records are zero. Shared by the allocation-free cards of the hot-path
// checks, the benchmarks and the fuzz targets, which differ only in their mailbox.
#include <cstring>
#include "cif_api.h"

extern "C" {
short CIF_API DevOpenDriver(unsigned short) { return 0; }
short CIF_API DevCloseDriver(unsigned short) { return 0; }
short CIF_API DevInitBoard(unsigned short, void*) { return 0; }
short CIF_API DevExitBoard(unsigned short) { return 0; }
short CIF_API DevReset(unsigned short, unsigned short, uint32_t) { return 0; }
short CIF_API DevGetBoardInfo(unsigned short, unsigned short size, void* buffer) {
    std::memset(buffer, 0, size);
    return 0;
}
short CIF_API DevGetInfo(unsigned short, unsigned short, unsigned short size, void* buffer) {
    std::memset(buffer, 0, size);
    return 0;
}
}
