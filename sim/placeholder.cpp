// PLACEHOLDER: replaced by the simulated card
#include "cif_api.h"
extern "C" {
// Answers each of the ten entry points with -1 at once, without looking at the arguments, writing
// to a buffer or keeping state, so a caller sees every call fail, beginning with DevOpenDriver.
short CIF_API DevOpenDriver(unsigned short) { return -1; }
short CIF_API DevCloseDriver(unsigned short) { return -1; }
short CIF_API DevGetBoardInfo(unsigned short, unsigned short, void*) { return -1; }
short CIF_API DevInitBoard(unsigned short, void*) { return -1; }
short CIF_API DevExitBoard(unsigned short) { return -1; }
short CIF_API DevReset(unsigned short, unsigned short, uint32_t) { return -1; }
short CIF_API DevPutMessage(unsigned short, CifMessage*, uint32_t) { return -1; }
short CIF_API DevGetMessage(unsigned short, unsigned short, CifMessage*, uint32_t) { return -1; }
short CIF_API DevGetTaskState(unsigned short, unsigned short, unsigned short, void*) { return -1; }
short CIF_API DevGetInfo(unsigned short, unsigned short, unsigned short, void*) { return -1; }
}
