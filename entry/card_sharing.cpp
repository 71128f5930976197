// Two instances on one card share its single mailbox, which cannot tell their replies apart:
// each then takes the other's replies for stale ones and both slow down to a crawl. There are
// only four card numbers, so this is a warning, not a refusal.
//
// Each card has a small registry, a named object of its own whose shared bytes hold one bit
// per instance number that started on the card. A process opens it once per card and holds it
// until it ends, so it lives while some process that started an instance on the card does and
// is made anew (empty) after that. A bit says only that the instance may be there: whether it
// is still live, and still on this card, is asked of the instance's own object, so a dead
// instance's bit never warns. This costs one look per instance the card has seen, where
// looking at every instance name would cost a hundred failing opens.
#include "entry/card_sharing.h"

#include <atomic>
#include <cstdio>

#include "codes.h"
#include "host_log.h"
#include "instance_shared.h"

namespace {
// Instance numbers that the mutex names' two digits cover.
constexpr int32_t highestLookedAtInstance = 99;
constexpr int bitsPerWord = 32;
constexpr int instanceWords = (highestLookedAtInstance + bitsPerWord) / bitsPerWord;
constexpr int cardNumbers = 256;

struct CardRegistry {
    std::atomic<uint32_t> instances[instanceWords];
};
static_assert(sizeof(CardRegistry) <= namedMutexSharedBytes);
static_assert(std::atomic<uint32_t>::is_always_lock_free, "the registry's words must be address-free");

// This process's handles of the registries, one per card number, kept until the process ends.
std::atomic<MutexHandle> registries[cardNumbers];

CardRegistry* RegistryOf(uint8_t cardNumber);
void WarnIfOnCard(int32_t other, uint8_t cardNumber);

// 0 is what an instance that has not shown its card yet holds.
uint32_t CardLabel(uint8_t cardNumber) {
    return static_cast<uint32_t>(cardNumber) + 1;
}
}

void WarnOfSharedCard(int32_t instance, uint8_t cardNumber, MutexHandle mutex) {
    SetNamedMutexLabel(mutex, CardLabel(cardNumber));
    CardRegistry* registry = RegistryOf(cardNumber);
    if (registry == nullptr) return;
    // Entered before looking, so that of two instances starting at once one warns at least.
    if (instance >= 0 && instance <= highestLookedAtInstance)
        registry->instances[instance / bitsPerWord].fetch_or(uint32_t{1} << (instance % bitsPerWord),
                                                             std::memory_order_acq_rel);
    for (int word = 0; word < instanceWords; ++word) {
        const uint32_t bits = registry->instances[word].load(std::memory_order_acquire);
        for (int bit = 0; bit < bitsPerWord; ++bit) {
            const int32_t other = word * bitsPerWord + bit;
            // Bits beyond the instance numbers can only be another writer's garbage.
            if ((bits >> bit & 1u) == 0 || other == instance || other > highestLookedAtInstance) continue;
            WarnIfOnCard(other, cardNumber);
        }
    }
}

namespace {
CardRegistry* RegistryOf(uint8_t cardNumber) {
    std::atomic<MutexHandle>& held = registries[cardNumber];
    MutexHandle handle = held.load(std::memory_order_acquire);
    if (handle == nullptr) {
        char name[32];
        std::snprintf(name, sizeof name, "RARURCARD%u", static_cast<unsigned>(cardNumber));
        MutexHandle made = CreateNamedMutex(name);
        if (made == nullptr) return nullptr;
        // Another thread of the process may have opened it meanwhile.
        if (held.compare_exchange_strong(handle, made, std::memory_order_acq_rel))
            handle = made;
        else
            CloseNamedMutex(made);
    }
    return static_cast<CardRegistry*>(NamedMutexShared(handle));
}

void WarnIfOnCard(int32_t other, uint8_t cardNumber) {
    char name[32];
    FormatInstanceMutexName(name, sizeof name, static_cast<uint32_t>(other));
    if (NamedMutexLabelOfHeld(name) == CardLabel(cardNumber))
        err(logLevelError,
            "RARUR> ColdStart() WARNING, instance %u uses card %u as well: the card's one mailbox cannot tell "
            "the two instances' replies apart, give each instance a card of its own",
            static_cast<unsigned>(other), static_cast<unsigned>(cardNumber));
}
}
