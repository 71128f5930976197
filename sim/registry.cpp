// This process's handles of the card numbers.
#include "sim/card_handle.h"

namespace cifsim {

namespace {
CardHandle handles[maxCards];
}

CardHandle* HandleOf(unsigned short card) { return card < maxCards ? &handles[card] : nullptr; }

}  // namespace cifsim
