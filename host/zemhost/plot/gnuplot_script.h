// The gnuplot script of a trend picture: one panel per gate against time, a block's elements as
// lines of one panel (named in a legend, or by a colour key of element numbers where a legend
// would not fit), failed and skipped reads marked apart at the foot of their panel. Every text
// from the scan (gate names, units, file names) goes in as a string of escapes, so that no
// name can end the string or be read as gnuplot's own syntax.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/plot/trend.h"

struct PictureLayout {
    std::string terminal;      // pngcairo or svg
    std::string outputPath;    // where gnuplot writes the picture
    std::string markPath;      // where it notes that it got through the script
    std::string title;
    int width = 1000, panelHeight = 150;
};

constexpr int topPixels = 50, bottomPixels = 56, leftPixels = 90, keyPixels = 150;

int MeasureHeight(const PictureLayout& layout, size_t panels);
// The pixel columns of a panel's plot area, which the readings are reduced to.
size_t CountPlotColumns(int width);
std::string FormScript(const std::vector<const GateTrend*>& panels, const TimeAxis& axis, const PictureLayout& layout);
// A gnuplot string constant holding text exactly.
std::string QuoteGnuplot(const std::string& text);
