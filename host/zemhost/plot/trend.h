// A trend as the picture needs it: each gate's readings reduced to the picture's pixel columns,
// the least and the greatest value of each column kept with their times (so that a spike is
// never lost), the gaps where a read failed, was skipped or gave no finite number, and the
// marks of failed and skipped reads, one per column at most.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class Mark : uint8_t { Failed, Skipped };

struct PixelColumn {
    double lowTime = 0, low = 0, highTime = 0, high = 0;
    uint32_t samples = 0;
    bool gapBefore = false;   // a gap since the previous column's last sample
    bool gapInside = false;   // a gap between two samples of this column
};

struct ElementTrend {
    std::vector<PixelColumn> columns;
    bool pendingGap = false;   // a gap after the last sample taken
};

struct MarkColumn {
    double time = 0;
    bool any = false;
};

struct GateTrend {
    std::string name;
    std::string unit;
    std::vector<ElementTrend> elements;
    std::vector<MarkColumn> failed, skipped;
    bool numeric = true;     // every value read was a number (or nan, inf)
    bool whole = true;       // every finite value was a whole number
    bool bits = true;        // every finite value was 0 or 1
    bool typeIsReal = false; // the records name a float type
    uint64_t samples = 0, notFinite = 0, failures = 0, skips = 0;
};

// The time axis shared by every gate: [first, last] in seconds since 1970, split into columns.
struct TimeAxis {
    double first = 0, last = 0;
    size_t columns = 1;
};

size_t FindColumn(const TimeAxis& axis, double t);
// A finite value of element k at time t; a non-finite one is a gap.
void AddSample(GateTrend& gate, const TimeAxis& axis, size_t k, double t, double value);
void AddGap(GateTrend& gate, size_t k);
void AddMark(GateTrend& gate, const TimeAxis& axis, Mark mark, double t);
