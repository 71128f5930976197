// Objects whose value runs on its own, as a function of the card's clock, so that a scan of the
// simulated plant shows something moving. Every element of the object gets the same value.
#include <cmath>
#include "sim/control.h"
#include "sim/station.h"
#include "sim/values.h"

namespace cifsim {

namespace {
double LiveValue(const SimObject& object, uint64_t now);
}  // namespace

void RefreshLive(const SimStation& station, SimObject& object, uint64_t now) {
    if (object.liveKind == static_cast<uint8_t>(LiveKind::None)) return;
    unsigned size = ElementBytes(object.dataType);
    if (size == 0) return;
    double value = LiveValue(object, now);
    for (uint16_t e = 0; e * size < object.byteSize; ++e) EncodeNumber(station, object, e, value);
}

namespace {
double LiveValue(const SimObject& object, uint64_t now) {
    double periodMicros = object.livePeriodMs * 1000.0;
    double cycles = static_cast<double>(now) / periodMicros;
    double low = object.liveLow, high = object.liveHigh;
    switch (static_cast<LiveKind>(object.liveKind)) {
    case LiveKind::Ramp: return low + (high - low) * (cycles - std::floor(cycles));
    case LiveKind::Sine: return (low + high) / 2 + (high - low) / 2 * std::sin(2 * 3.14159265358979323846 * cycles);
    case LiveKind::Counter: {
        double span = std::floor(high - low) + 1;
        double steps = std::floor(cycles);
        return low + (span > 0 ? std::fmod(steps, span) : 0);
    }
    case LiveKind::Toggle: return std::fmod(std::floor(cycles), 2.0) == 0 ? low : high;
    default: return 0;
    }
}
}  // namespace

}  // namespace cifsim
