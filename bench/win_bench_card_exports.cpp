// What the Windows bench asks of its card library beyond the ten card functions: the reply's
// value bytes, set through the library's export since the bench links the card only at run time.
#include <cstdint>
#include "bench/bench_card.h"

extern "C" __declspec(dllexport) void BenchCardFill(const uint8_t* bytes, uint32_t count) {
    BenchCardSetValues(bytes, count);
}
