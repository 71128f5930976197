#include "host/zemhost/plot/gnuplot_script.h"
#include <algorithm>
#include <cmath>
#include <map>
#include <cctype>
#include <cstdio>
#include <string_view>

namespace {
// One element's points as gnuplot takes them: runs of two or more points joined by lines,
// and the points that stand alone between gaps, which a line style would not show.
struct ElementData {
    std::string lines, alone;
    size_t runs = 0;
};

void FormPanel(std::string& s, const GateTrend& gate, size_t p, size_t count, const TimeAxis& axis,
               const PictureLayout& layout, int height);
ElementData FormElementData(const ElementTrend& element, bool dense);
void AddPoint(std::vector<std::pair<double, double>>& run, double t, double v, bool dense);
void AddRun(ElementData& data, std::vector<std::pair<double, double>>& run);
std::vector<bool> FindHiddenElements(const std::vector<ElementData>& data);
std::vector<bool> FindHiddenElements(const std::vector<ElementData>& data) {
    std::vector<bool> hidden(data.size(), false);
    std::map<std::pair<std::string, std::string>, size_t> drawn;   // by the data: the last element with it
    for (size_t k = data.size(); k-- > 0;) {
        auto key = std::make_pair(data[k].lines, data[k].alone);
        if (!drawn.emplace(std::move(key), k).second) hidden[k] = true;
    }
    return hidden;
}

void FormMarks(std::string& s, const std::string& block, const std::vector<MarkColumn>& marks);
void ScaleAxis(const GateTrend& gate, bool isBits, double& low, double& high);
double ChooseTicStep(double range);
double ChooseTimeStep(double span, int labels);
std::string FormNumber(double value);
}

int MeasureHeight(const PictureLayout& layout, size_t panels) {
    return topPixels + bottomPixels + layout.panelHeight * static_cast<int>(panels);
}

size_t CountPlotColumns(int width) { return static_cast<size_t>(std::max(width - leftPixels - keyPixels, 1)); }

std::string FormScript(const std::vector<const GateTrend*>& panels, const TimeAxis& axis, const PictureLayout& layout) {
    int height = MeasureHeight(layout, panels.size());
    std::string s;
    s += "set terminal " + layout.terminal + " size " + std::to_string(layout.width) + "," + std::to_string(height) +
         " noenhanced font 'Sans,9'" + (layout.terminal == "svg" ? " background rgb 'white'\n" : "\n");
    s += "set output " + QuoteGnuplot(layout.outputPath) + "\n";
    double span = axis.last - axis.first;
    double padding = span > 0 ? span * 0.01 : 1;
    s += "set xrange [" + FormNumber(axis.first - padding) + ":" + FormNumber(axis.last + padding) + "]\n";
    // About one time label per 120 pixels, so that they do not run into each other.
    s += "set xtics " + FormNumber(ChooseTimeStep(span, (layout.width - leftPixels - keyPixels) / 120)) + "\n";
    s += "set grid xtics ytics lc rgb '#dddddd'\nset key outside right top samplen 1 spacing 0.9 font ',8' maxcols 1\n";
    s += "set ytics nomirror\nset border 3\nset xtics nomirror\nset palette rgbformulae 33,13,10\n";
    double w = layout.width, h = height;
    s += "set multiplot layout " + std::to_string(panels.size()) + ",1 margins screen " + FormNumber(leftPixels / w) +
         "," + FormNumber(1 - keyPixels / w) + "," + FormNumber(bottomPixels / h) + "," + FormNumber(1 - topPixels / h) +
         " spacing screen " + FormNumber(20 / h) + " title " + QuoteGnuplot(layout.title) + "\n";
    for (size_t p = 0; p < panels.size(); ++p) FormPanel(s, *panels[p], p, panels.size(), axis, layout, height);
    s += "unset multiplot\nunset output\n";
    s += "set print " + QuoteGnuplot(layout.markPath) + " append\nprint 'done'\nunset print\n";
    return s;
}

// In double quotes, with every character that gnuplot could take for syntax (a quote, a
// backslash, a backquote, a macro's @, a format's %) as an octal escape; line ends become spaces.
std::string QuoteGnuplot(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            out += ' ';
        } else if (std::isalnum(u) || u >= 0x80 || std::string_view(" _-.,:;/()[]+=#").find(c) != std::string_view::npos) {
            out += c;
        } else {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\%03o", u);
            out += escape;
        }
    }
    return out + "\"";
}

namespace {
void FormPanel(std::string& s, const GateTrend& gate, size_t p, size_t count, const TimeAxis& axis,
               const PictureLayout& layout, int height) {
    std::string id = std::to_string(p);
    // Readings closer than a few pixels apart are drawn as a line alone: their points would
    // merge into a band.
    size_t elements = gate.elements.size();
    bool dense = gate.samples / std::max<size_t>(elements, 1) * 4 > axis.columns;
    std::vector<ElementData> data;
    for (const ElementTrend& element : gate.elements) data.push_back(FormElementData(element, dense));
    size_t markEntries = (gate.failures > 0 ? 1 : 0) + (gate.skips > 0 ? 1 : 0);
    size_t rowsFit = static_cast<size_t>(layout.panelHeight) / 12;
    bool byColourKey = elements > 1 && elements + markEntries > rowsFit;
    // Of elements drawn alike, the last one drawn is the one seen: the others are left out of a
    // colour-keyed block, the same picture in a fraction of the file.
    std::vector<bool> hidden = byColourKey ? FindHiddenElements(data) : std::vector<bool>(elements, false);
    for (size_t k = 0; k < data.size(); ++k) {
        if (hidden[k]) data[k] = ElementData{};
        if (!data[k].lines.empty()) s += "$l" + id + "e" + std::to_string(k) + " << EOD\n" + data[k].lines + "EOD\n";
        if (!data[k].alone.empty()) s += "$a" + id + "e" + std::to_string(k) + " << EOD\n" + data[k].alone + "EOD\n";
    }
    bool anyFailed = gate.failures > 0, anySkipped = gate.skips > 0;
    if (anyFailed) FormMarks(s, "$f" + id, gate.failed);
    if (anySkipped) FormMarks(s, "$s" + id, gate.skipped);

    bool isBits = gate.bits && gate.whole && !gate.typeIsReal && gate.samples > 0;
    bool isWhole = isBits || (gate.whole && !gate.typeIsReal);
    double low = 0, high = 1;
    ScaleAxis(gate, isBits, low, high);
    bool bottom = p + 1 == count;
    double span = axis.last - axis.first;
    const char* timeFormat = span < 4 ? "%H:%M:%.1S" : span < 2 * 86400 ? (span < 600 ? "%H:%M:%S" : "%H:%M") : "%m-%d %H:%M";
    s += "set format x ";
    s += bottom ? std::string("'") + timeFormat + "' timedate\n" : std::string("''\n");
    s += bottom ? "set xlabel 'time (UTC)'\n" : "unset xlabel\n";
    s += "set yrange [" + FormNumber(low) + ":" + FormNumber(high) + "]\n";
    // Integer and bit gates take whole-number tics: a 1.5 on a counter's axis is a value it
    // can never have.
    if (isBits) {
        s += "set ytics 0,1,1\nset format y '%.0f'\n";
    } else if (isWhole) {
        s += "set ytics " + FormNumber(std::max(1.0, std::round(ChooseTicStep(high - low)))) + "\nset format y '%.0f'\n";
    } else {
        s += "set ytics " + FormNumber(ChooseTicStep(high - low)) + "\nset format y '% h'\n";
    }
    s += gate.unit.empty() ? std::string("unset ylabel\n") : "set ylabel " + QuoteGnuplot(gate.unit) + "\n";
    // The gate's name just above its panel, clear of the lines.
    s += "set label 1 " + QuoteGnuplot(gate.name) + " at graph 0, graph 1 offset 0.3,0.7 left font ',10'\n";
    // A legend names the elements of a short block and the marks; a single gate's line is
    // named above the panel. A block too long for a legend takes a colour per element
    // number, with its key beside the panel.
    bool keyed = (byColourKey ? markEntries : (elements > 1 ? elements : 0) + markEntries) > 0;
    s += keyed ? "set key on\n" : "set key off\n";
    if (byColourKey) {
        double plotTop = 1 - topPixels / static_cast<double>(height);
        double plotBottom = bottomPixels / static_cast<double>(height);
        double spacing = 20.0 / height;
        double panel = (plotTop - plotBottom - spacing * static_cast<double>(count - 1)) / static_cast<double>(count);
        double top = plotTop - static_cast<double>(p) * (panel + spacing);
        double x = 1 - (keyPixels - 12.0) / layout.width;
        double boxHeight = panel * (markEntries > 0 ? 0.6 : 1.0);
        s += "set colorbox vertical user origin screen " + FormNumber(x) + "," + FormNumber(top - panel) +
             " size screen " + FormNumber(12.0 / layout.width) + "," + FormNumber(boxHeight) + "\n";
        s += "set cbrange [0:" + std::to_string(elements - 1) + "]\nset cbtics " +
             FormNumber(std::max(1.0, std::round(ChooseTicStep(static_cast<double>(elements - 1))))) +
             "\nset cblabel 'element' offset 0.5,0\n";
    } else {
        s += "unset colorbox\n";
    }
    std::string plots;
    auto add = [&](const std::string& item) { plots += (plots.empty() ? "" : ", ") + item; };
    for (size_t k = 0; k < elements; ++k) {
        std::string colour = byColourKey ? "lc palette cb " + std::to_string(k) : "lc " + std::to_string(k % 8 + 1);
        std::string title = elements == 1 || byColourKey ? "notitle" : "title " + QuoteGnuplot(gate.name + "[" + std::to_string(k) + "]");
        std::string e = id + "e" + std::to_string(k);
        bool titled = false;
        if (!data[k].lines.empty()) {
            add("$l" + e + " using 1:2 with " + (dense ? "lines lw 1.2 " : "linespoints pt 7 ps 0.4 lw 1.5 ") + colour +
                " " + title);
            titled = true;
        }
        if (!data[k].alone.empty())
            add("$a" + e + " using 1:2 with points pt 7 ps 0.4 " + colour + " " + (titled ? "notitle" : title));
    }
    if (anyFailed)
        add("$f" + id + " using 1:(" + FormNumber(low) + ") with points pt 9 ps 1.6 lc rgb '#d00000' title 'read failed'");
    if (anySkipped)
        add("$s" + id + " using 1:(" + FormNumber(low) + ") with points pt 8 ps 1.4 lc rgb '#707070' title 'skipped (CR failed)'");
    // A gate whose every read failed still gets its panel, with its marks.
    if (plots.empty()) plots = "NaN notitle";
    s += "plot " + plots + "\n";
}

// Each pixel column's least and greatest value in the order they were read, runs broken at
// the gaps.
ElementData FormElementData(const ElementTrend& element, bool dense) {
    ElementData data;
    std::vector<std::pair<double, double>> run;
    for (const PixelColumn& column : element.columns) {
        if (column.samples == 0) continue;
        if (column.gapBefore) AddRun(data, run);
        bool two = column.samples > 1 && (column.lowTime != column.highTime || column.low != column.high);
        bool lowFirst = column.lowTime <= column.highTime;
        AddPoint(run, lowFirst ? column.lowTime : column.highTime, lowFirst ? column.low : column.high, dense);
        if (!two) continue;
        if (column.gapInside) AddRun(data, run);
        AddPoint(run, lowFirst ? column.highTime : column.lowTime, lowFirst ? column.high : column.low, dense);
    }
    AddRun(data, run);
    return data;
}

// A dense line that stays at one value is drawn from where it took the value to where it
// left it: the points between lie on that line.
void AddPoint(std::vector<std::pair<double, double>>& run, double t, double v, bool dense) {
    size_t n = run.size();
    if (dense && n >= 2 && run[n - 1].second == v && run[n - 2].second == v) {
        run[n - 1].first = t;
        return;
    }
    run.emplace_back(t, v);
}

void AddRun(ElementData& data, std::vector<std::pair<double, double>>& run) {
    if (run.empty()) return;
    std::string& to = run.size() == 1 ? data.alone : data.lines;
    if (run.size() > 1 && data.runs++ > 0) to += "\n";
    for (const auto& [t, v] : run) to += FormNumber(t) + " " + FormNumber(v) + "\n";
    run.clear();
}

void FormMarks(std::string& s, const std::string& block, const std::vector<MarkColumn>& marks) {
    s += block + " << EOD\n";
    for (const MarkColumn& mark : marks)
        if (mark.any) s += FormNumber(mark.time) + "\n";
    s += "EOD\n";
}

// The values' range with a margin, so that a line does not run along the border and a
// constant value still shows.
void ScaleAxis(const GateTrend& gate, bool isBits, double& low, double& high) {
    if (isBits) {
        low = -0.25, high = 1.25;
        return;
    }
    bool any = false;
    for (const ElementTrend& element : gate.elements)
        for (const PixelColumn& column : element.columns) {
            if (column.samples == 0) continue;
            if (!any || column.low < low) low = column.low;
            if (!any || column.high > high) high = column.high;
            any = true;
        }
    if (!any) low = 0, high = 1;
    double margin = high > low ? (high - low) * 0.08 : std::max(1.0, std::fabs(low) * 0.1);
    low -= margin;
    high += margin;
}

// A step of 1, 2 or 5 times a power of ten that gives three to six tics: gnuplot's own choice
// crowds a short panel with labels that run into each other.
double ChooseTicStep(double range) {
    double rough = range / 4;
    if (!(rough > 0)) return 1;
    double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = power;
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (power * factor <= rough * 1.5) step = power * factor;
    return step;
}

// Seconds between time labels, a step a clock reads well (5 s, 30 s, 10 min, 6 h ...).
double ChooseTimeStep(double span, int labels) {
    const double steps[] = {0.1, 0.2, 0.5, 1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 900, 1800, 3600, 7200, 10800, 21600,
                            43200, 86400, 172800, 604800};
    double wanted = span / std::max(labels, 2);
    for (double step : steps)
        if (step >= wanted) return step;
    return 604800;
}

std::string FormNumber(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}
}
