// The one way from the driver to the card: the card library's ten functions in one table.
// Only card/ calls through it; a second kind of card is a second table of the same shape.
#pragma once
#include <cstdint>
#include "cif_api.h"

struct CardFunctions {
    short(CIF_API* openDriver)(unsigned short card);
    short(CIF_API* closeDriver)(unsigned short card);
    short(CIF_API* getBoardInfo)(unsigned short card, unsigned short size, void* buffer);
    short(CIF_API* initBoard)(unsigned short card, void* reserved);
    short(CIF_API* exitBoard)(unsigned short card);
    short(CIF_API* reset)(unsigned short card, unsigned short mode, uint32_t timeoutMs);
    short(CIF_API* putMessage)(unsigned short card, CifMessage* message, uint32_t timeoutMs);
    short(CIF_API* getMessage)(unsigned short card, unsigned short size, CifMessage* message, uint32_t timeoutMs);
    short(CIF_API* getTaskState)(unsigned short card, unsigned short task, unsigned short size, void* buffer);
    short(CIF_API* getInfo)(unsigned short card, unsigned short infoNumber, unsigned short size, void* buffer);
};

// The card library the driver is linked with, at its imported symbols (by ordinal on Windows,
// bound by the dynamic linker on Linux), so that a host or a test can still put its own
// functions in their place. Nothing is looked up by hand.
inline constexpr CardFunctions linkedCardLibrary = {
    DevOpenDriver, DevCloseDriver, DevGetBoardInfo, DevInitBoard,    DevExitBoard,
    DevReset,      DevPutMessage,  DevGetMessage,   DevGetTaskState, DevGetInfo,
};

// The card behind every call of card/. A constant, so that each call through the table
// compiles to the same direct call of the imported function as one written out by name.
inline constexpr const CardFunctions& CardPort() { return linkedCardLibrary; }
