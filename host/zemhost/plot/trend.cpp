/*
 * Folds readings one by one into each element's pixel columns and into the gate's totals. A gap
 * waits on the element until its next finite sample, which decides where it is drawn; samples must
 * therefore arrive in time order for gaps to land rightly. Vectors grow on first use.
 */
#include "host/zemhost/plot/trend.h"
#include <cmath>

size_t FindColumn(const TimeAxis& axis, double t) {
    double span = axis.last - axis.first;
    if (!(span > 0) || axis.columns <= 1) return 0;
    // With first 0, last 10 and 5 columns, t = 3 gives 1.5, so column 1; t = 10 gives 5, held to
    // column 4.
    double at = (t - axis.first) / span * static_cast<double>(axis.columns);
    // Written negated so that a NaN goes to column 0 too, before the cast.
    if (!(at > 0)) return 0;
    size_t column = static_cast<size_t>(at);
    return column >= axis.columns ? axis.columns - 1 : column;
}

void AddSample(GateTrend& gate, const TimeAxis& axis, size_t k, double t, double value) {
    if (gate.elements.size() <= k) gate.elements.resize(k + 1);
    ElementTrend& element = gate.elements[k];
    if (!std::isfinite(value)) {
        ++gate.notFinite;
        element.pendingGap = true;
        return;
    }
    if (element.columns.empty()) element.columns.resize(axis.columns);
    ++gate.samples;
    if (value != std::floor(value)) gate.whole = false;
    if (value != 0 && value != 1) gate.bits = false;
    PixelColumn& column = element.columns[FindColumn(axis, t)];
    if (element.pendingGap) (column.samples == 0 ? column.gapBefore : column.gapInside) = true;
    element.pendingGap = false;
    if (column.samples == 0 || value < column.low) column.low = value, column.lowTime = t;
    if (column.samples == 0 || value > column.high) column.high = value, column.highTime = t;
    ++column.samples;
}

void AddGap(GateTrend& gate, size_t k) {
    if (gate.elements.size() <= k) gate.elements.resize(k + 1);
    gate.elements[k].pendingGap = true;
}

void AddMark(GateTrend& gate, const TimeAxis& axis, Mark mark, double t) {
    std::vector<MarkColumn>& marks = mark == Mark::Failed ? gate.failed : gate.skipped;
    (mark == Mark::Failed ? gate.failures : gate.skips)++;
    if (marks.empty()) marks.resize(axis.columns);
    MarkColumn& column = marks[FindColumn(axis, t)];
    // Marks may come in any order: the earliest time wins.
    if (!column.any || t < column.time) column.time = t;
    column.any = true;
}
