// Bring-up of the board, on demand of the first call that needs the card.
#pragma once
#include <cstdint>
#include "codes.h"
#include "instance_area.h"

// A failure at any step leaves boardReady at 0 and the next caller runs the whole sequence
// again; nothing opened so far is closed.
[[gnu::noinline, gnu::cold]] ResultCode InitCifDev(InstanceArea* area);

// How often a failed bring-up is tried again: on every call that needs the card, or once per
// start of the instance. The object-name gates take the second, as a board that failed once
// would otherwise cost a full bring-up for every such gate of the configuration.
enum class BringUpRetry : uint8_t { EveryCall, OncePerStart };

// resultDone when the board is up, brought up now if it was not; resultError when this
// bring-up failed; resultRefused, without a try, once a start's one try has failed. Inline,
// since every exchange passes it.
inline ResultCode EnsureBoardUp(InstanceArea* area, BringUpRetry retry) {
    if (area->boardReady != 0) [[likely]]
        return resultDone;
    if (retry == BringUpRetry::OncePerStart) {
        if (area->nameInitTried != 0) return resultRefused;
        area->nameInitTried = 1;
    }
    return InitCifDev(area);
}
