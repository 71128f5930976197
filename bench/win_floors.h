// The Windows floors: the least each measured path has to do there, written inline with
// nothing of the driver's in it, and some of Wine's own costs that bound them.
#pragma once
#include <windows.h>

#include <cstdint>

#include "bench/win_median_timer.h"
#include "cif_api.h"

// The card library's put and get, as a program that loaded it finds them.
struct CardCalls {
    short(CIF_API* put)(unsigned short card, CifMessage* message, uint32_t timeoutMs);
    short(CIF_API* get)(unsigned short card, unsigned short size, CifMessage* message, uint32_t timeoutMs);
};
bool FindCardCalls(HMODULE card, CardCalls* calls);

// Each gives a row's batch; what it opens stays open for the process's life.

// The driver's mutex kind, a named kernel mutex, taken without waiting and released.
Batch NamedMutexFloor();
// One put and get of a read whose reply carries valueBytes.
Batch CardPutGetFloor(const CardCalls& card, uint32_t valueBytes);
// The byte swap and Siemens conversion of count values fused in one pass.
Batch SiemensFusedFloor(uint32_t count);
// What a numeric gate's address needs at the least.
Batch DigitScanFloor();
// The initialization file read whole and its lines found.
Batch ReadInitFloor(const char* path);
// A named shared-memory object of the instance mutex's kind opened, mapped and let go.
Batch MapSharedObjectFloor();

// Wine's share: a lock that stays in the process (no server call), and one read of the
// performance counter.
Batch SrwLockCost();
Batch CounterReadCost();
// What the instance mutex's creation costs there, which the floor above leaves out as the Linux
// floor does: a named mutex and a named mapping of the driver's size made anew, mapped, every
// page touched, and all let go again.
Batch CreateMappedMutexCost();
