// Two instances on one card share its single mailbox, which cannot tell their replies apart:
// each then takes the other's replies for stale ones and both slow down to a crawl. There are
// only four card numbers, so this is a warning, not a refusal.
#include "entry/card_sharing.h"

#include <cstdio>

#include "codes.h"
#include "host_log.h"

namespace {
// Instance numbers that the mutex names' two digits cover.
constexpr int32_t highestLookedAtInstance = 99;

// 0 is what an instance that has not shown its card yet holds.
uint32_t CardLabel(uint8_t cardNumber) {
    return static_cast<uint32_t>(cardNumber) + 1;
}
}

void WarnOfSharedCard(int32_t instance, uint8_t cardNumber, MutexHandle mutex) {
    SetNamedMutexLabel(mutex, CardLabel(cardNumber));
    for (int32_t other = 0; other <= highestLookedAtInstance; ++other) {
        if (other == instance) continue;
        char name[32];
        std::snprintf(name, sizeof name, "SEMZEMPH%02u", static_cast<unsigned>(other));
        const void* view = OpenNamedMutexSharedView(name);
        if (view == nullptr) continue;
        if (NamedMutexViewLabel(view) == CardLabel(cardNumber))
            err(logLevelError,
                "RARUR> ColdStart() WARNING, instance %u uses card %u as well: the card's one mailbox cannot tell "
                "the two instances' replies apart, give each instance a card of its own",
                static_cast<unsigned>(other), static_cast<unsigned>(cardNumber));
        CloseNamedMutexSharedView(view);
    }
}
