// zemhost plot: a scan's CSV (the wide form or the long records) drawn by gnuplot as a trend,
// one panel per numeric gate against time (a block's elements as lines of one panel), failed
// reads marked at the foot of their panel. zemhost only arranges the data; gnuplot draws.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate_list.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/child_process.h"
#include "host/zemhost/platform/interrupt_flag.h"

namespace {
// One gate's readings. times and each values[k] run in parallel, entry i belonging to times[i], so
// a reader that adds a time must add an entry to every element too. FormScript indexes them
// together without checking.
struct Series {
    std::string name;
    // Both readers create a series with 0 here and raise it: by one per header column in the wide
    // form, to the longest block met in the long form.
    size_t elements = 1;
    std::vector<double> times;                 // reads that gave a value
    std::vector<std::vector<double>> values;   // one entry per element, NaN where missing
    // Kept apart from times: these reads have no entry in values. They place the failure marks and
    // break the drawn line.
    std::vector<double> failedTimes;
    // Starts true and is only ever turned off, by a value that does not parse as a finite number.
    // RunPlot then leaves the gate out of the picture.
    bool numeric = true;
};

// The whole scan as read. first and last mean something only once anyTime is true, and they cover
// failed reads as well as good ones.
struct Trend {
    std::vector<Series> series;
    double first = 0, last = 0;
    bool anyTime = false;
};

// WaitForMark spends this in steps of 50 ms, so about a minute at most.
constexpr int markWaitMs = 60000;
// Fixed room around the panels, whatever the picture's size. Three panels of 150 px make a picture
// 50 + 56 + 3 * 150 = 556 px high.
constexpr int topPixels = 50, bottomPixels = 56, leftPixels = 90, keyPixels = 150;

std::string MarkPathOf(const PlotOptions& plot);
void WaitForMark(const std::string& path, int ms);
bool ReadScanFile(const std::string& path, Trend& trend, std::string& why);
bool ReadWideRows(std::ifstream& in, const std::vector<std::string>& header, Trend& trend, std::string& why);
bool ReadLongRows(std::ifstream& in, const std::vector<std::string>& header, Trend& trend, std::string& why);
bool ReadRecord(std::ifstream& in, std::vector<std::string>& fields, bool& malformed);
void NoteTime(Trend& trend, double t);
bool ParseTime(const std::string& text, double& seconds);
bool ParseNumber(const std::string& text, double& number);
bool ParseElements(const std::string& text, std::vector<double>& numbers);
std::string FormScript(const Trend& trend, const std::vector<const Series*>& panels, const PlotOptions& plot,
                       const std::string& terminal, int height);
void ScaleAxis(const Series& series, double& low, double& high);
double ChooseTicStep(double range);
double ChooseTimeStep(double span, int labels);
std::string QuoteGnuplot(const std::string& text);
std::string FormNumber(double value);
std::string TakeExtension(const std::string& path);
}

// Checks the image name, reads the scan, writes the script, runs gnuplot and then looks for two
// proofs of success: the mark and the picture. Every failure is told through Complain and returns
// before the summary line is printed.
int RunPlot(const PlotOptions& plot) {
    std::string extension = TakeExtension(plot.imageFile);
    // TakeExtension lowers the case, so trend.PNG gets pngcairo too. An empty terminal stands for
    // an extension that is not supported.
    std::string terminal = extension == "png" ? "pngcairo" : extension == "svg" ? "svg" : "";
    if (terminal.empty()) {
        Complain("plot: the image must be a .png or a .svg file, not " + plot.imageFile);
        return exitUsage;
    }
    Trend trend;
    std::string why;
    if (!ReadScanFile(plot.scanFile, trend, why)) {
        Complain("plot: " + why);
        return exitError;
    }
    // These point into trend.series, which must not grow or be reordered from here on.
    std::vector<const Series*> panels;
    for (const Series& series : trend.series)
        if (series.numeric && (!series.times.empty() || !series.failedTimes.empty())) panels.push_back(&series);
    // A gate with nothing but failed reads still counts as a panel, so this stops only when no
    // numeric gate has a good or a failed read.
    if (panels.empty() || !trend.anyTime) {
        Complain("plot: " + plot.scanFile + " holds no reads of a numeric gate");
        return exitError;
    }
    int height = topPixels + bottomPixels + plot.panelHeight * static_cast<int>(panels.size());
    // The script lies beside the image, where zemhost may write anyway; gnuplot reads it as a
    // file argument, so no text of the scan passes through a shell.
    std::string scriptPath = plot.imageFile + ".gnuplot";
    FILE* script = std::fopen(scriptPath.c_str(), "wb");
    if (!script) {
        Complain("plot: cannot write " + scriptPath);
        return exitError;
    }
    std::string text = FormScript(trend, panels, plot, terminal, height);
    // Output is buffered, so a full disk may show only when the file is closed. fclose stands
    // first in its condition so that the file is closed even after a short write.
    bool written = std::fwrite(text.data(), 1, text.size(), script) == text.size();
    written = std::fclose(script) == 0 && written;
    if (!written) {
        std::remove(scriptPath.c_str());
        Complain("plot: cannot write " + scriptPath);
        return exitError;
    }
    // With the old picture gone, finding the file after the run shows that this run made it.
    std::remove(plot.imageFile.c_str());
    std::string markPath = MarkPathOf(plot);
    // A mark left by an earlier run would end the wait at once and pass for this run's success.
    std::remove(markPath.c_str());
    int rc = RunProgram(plot.gnuplot, {scriptPath}, why);
    // Wine starts a Linux gnuplot without a process to wait for: the end of the script leaves
    // a mark once the picture is closed. Elsewhere the mark is there when gnuplot has ended.
    if (rc == 0) WaitForMark(markPath, markWaitMs);
    // Removing the mark also tests for it: remove returns 0 only if the file was there. The mark
    // and the script are cleared away whether or not gnuplot succeeded.
    bool marked = std::remove(markPath.c_str()) == 0;
    std::remove(scriptPath.c_str());
    // A zero status alone is not enough, since the mark is printed by the script's last lines and
    // its absence means they were not reached in time.
    if (rc == 0 && !marked) {
        Complain("plot: " + plot.gnuplot + " did not get through its script (" + scriptPath + ")");
        return exitError;
    }
    if (rc != 0) {
        // A negative status comes with its reason in why; a positive one is reported as gnuplot's
        // own status.
        Complain("plot: " + (rc < 0 ? why + " (gnuplot draws the trend: install it, or name it with --gnuplot)"
                                    : plot.gnuplot + " failed with status " + std::to_string(rc)));
        return exitError;
    }
    // The mark tells that the script ended, not that a picture can be read, so the file itself is
    // opened as well.
    FILE* image = std::fopen(plot.imageFile.c_str(), "rb");
    if (!image) {
        Complain("plot: " + plot.gnuplot + " made no " + plot.imageFile);
        return exitError;
    }
    std::fclose(image);
    std::printf("%s: %d panels, %d x %d pixels\n", plot.imageFile.c_str(), static_cast<int>(panels.size()), plot.width,
                height);
    std::fflush(stdout);
    return exitDone;
}

namespace {
// Used both by RunPlot, which waits for the file, and by FormScript, which has gnuplot write it.
// The two must agree on the name.
std::string MarkPathOf(const PlotOptions& plot) { return plot.imageFile + ".done"; }

// Looks for the file before each pause, so a mark that is already there costs no delay. It returns
// nothing on a timeout or an interrupt: the caller finds out by removing the mark.
void WaitForMark(const std::string& path, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        if (FILE* mark = std::fopen(path.c_str(), "rb")) {
            std::fclose(mark);
            return;
        }
        if (WasInterrupted()) return;
        SleepMillis(50);
    }
}

// Tells the two forms apart by the header and leaves the rows to the matching reader. The readers
// put only the line and the fault in why; the path is set before it here.
bool ReadScanFile(const std::string& path, Trend& trend, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open " + path;
        return false;
    }
    std::vector<std::string> header;
    bool malformed = false;
    if (!ReadRecord(in, header, malformed) || malformed || header.size() < 3 || header[0] != "time") {
        why = path + " is not a scan's CSV (its header begins time,cycle)";
        return false;
    }
    // The long form is known by three columns together. A wide header has gate names in it, so one
    // such name alone does not decide.
    bool isLong = std::find(header.begin(), header.end(), "status") != header.end() &&
                  std::find(header.begin(), header.end(), "value") != header.end() &&
                  std::find(header.begin(), header.end(), "name") != header.end();
    bool ok = isLong ? ReadLongRows(in, header, trend, why) : ReadWideRows(in, header, trend, why);
    if (ok) return true;
    why = path + ": " + why;
    return false;
}

// time,cycle,<gate or gate[k]>...,failed,overrun_ms
bool ReadWideRows(std::ifstream& in, const std::vector<std::string>& header, Trend& trend, std::string& why) {
    // Maps each header column to its series, -1 for those that hold no gate value. For
    // time,cycle,a,b[0],b[1],failed it becomes -1,-1,0,1,1,-1.
    std::vector<int> seriesOfColumn(header.size(), -1);
    int failedColumn = -1;
    for (size_t c = 2; c < header.size(); ++c) {
        const std::string& column = header[c];
        if (column == "failed") failedColumn = static_cast<int>(c);
        if (column == "failed" || column == "overrun_ms") continue;
        std::string name = column;
        // The last bracket is taken, so a name that has brackets of its own loses just the element
        // number.
        size_t open = column.rfind('[');
        if (open != std::string::npos && column.back() == ']') name = column.substr(0, open);
        // Neighbouring columns with the same name before the bracket join one series. A column
        // without a bracket starts a new series even if the name repeats.
        if (trend.series.empty() || trend.series.back().name != name || open == std::string::npos) {
            trend.series.push_back(Series{name, 0, {}, {}, {}, true});
        }
        seriesOfColumn[c] = static_cast<int>(trend.series.size() - 1);
        trend.series.back().elements++;
    }
    // The element counts are final only after the whole header is read, and the rows below append
    // to values[k] by index.
    for (Series& series : trend.series) series.values.resize(series.elements);
    std::vector<std::string> fields;
    bool malformed = false;
    for (int line = 2; ReadRecord(in, fields, malformed); ++line) {
        if (malformed) return why = "line " + std::to_string(line) + ": unclosed quote", false;
        double t = 0;
        // A row without a readable time has no place on the axis and is passed over.
        if (fields.empty() || !ParseTime(fields[0], t)) continue;
        NoteTime(trend, t);
        std::vector<std::string> failed;
        if (failedColumn >= 0 && static_cast<size_t>(failedColumn) < fields.size()) {
            std::string list = fields[static_cast<size_t>(failedColumn)];
            // Splits the failed cell at semicolons: a;b gives a and b. An empty cell gives no
            // names at all.
            for (size_t start = 0; start <= list.size() && !list.empty();) {
                size_t end = list.find(';', start);
                failed.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
                if (end == std::string::npos) break;
                start = end + 1;
            }
        }
        // Walks the columns in step with the series, which works because series were created in
        // column order. The first two columns are time and cycle.
        size_t column = 2;
        for (Series& series : trend.series) {
            while (column < header.size() && seriesOfColumn[column] < 0) ++column;
            bool isFailed = std::find(failed.begin(), failed.end(), series.name) != failed.end();
            // Cells that are empty or beyond the end of a short row stay NaN, so a block read in
            // part keeps its other elements.
            std::vector<double> row(series.elements, NAN);
            bool any = false;
            for (size_t k = 0; k < series.elements; ++k, ++column) {
                const std::string cell = column < fields.size() ? fields[column] : "";
                if (cell.empty()) continue;
                any = true;
                if (!ParseNumber(cell, row[k])) series.numeric = false;
            }
            // A gate named in the failed column counts as failed even if some cells hold values.
            // Without that column, a gate whose cells are all empty counts as failed. With it, an
            // empty gate that is not named adds nothing: neither a value nor a failure.
            if (isFailed || (!any && failedColumn < 0)) {
                series.failedTimes.push_back(t);
            } else if (any) {
                series.times.push_back(t);
                for (size_t k = 0; k < series.elements; ++k) series.values[k].push_back(row[k]);
            }
        }
    }
    return true;
}

// time,cycle,event,name,address,type,status,value,reason: the reads, by gate name.
bool ReadLongRows(std::ifstream& in, const std::vector<std::string>& header, Trend& trend, std::string& why) {
    // Gives -1 for a column the header lacks. ReadScanFile has already made sure of name, status
    // and value, so only event can be missing here, and it is tested before use.
    auto find = [&](const char* name) {
        auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? -1 : static_cast<int>(at - header.begin());
    };
    int eventColumn = find("event"), nameColumn = find("name"), statusColumn = find("status"), valueColumn = find("value");
    // Holds positions in trend.series, not pointers, because adding a series may move the others.
    std::map<std::string, size_t> index;
    std::vector<std::string> fields;
    bool malformed = false;
    for (int line = 2; ReadRecord(in, fields, malformed); ++line) {
        if (malformed) return why = "line " + std::to_string(line) + ": unclosed quote", false;
        double t = 0;
        int needed = std::max({nameColumn, statusColumn, valueColumn, eventColumn});
        // One test against the rightmost column needed covers all the lookups below.
        if (static_cast<int>(fields.size()) <= needed || !ParseTime(fields[0], t)) continue;
        // Rows of other events do not count towards the time range either, since NoteTime comes
        // after this.
        if (eventColumn >= 0 && fields[static_cast<size_t>(eventColumn)] != "read") continue;
        NoteTime(trend, t);
        const std::string& name = fields[static_cast<size_t>(nameColumn)];
        auto at = index.find(name);
        if (at == index.end()) {
            at = index.emplace(name, trend.series.size()).first;
            trend.series.push_back(Series{name, 0, {}, {}, {}, true});
        }
        // Taken after the push_back above, which could have left an earlier reference dangling.
        Series& series = trend.series[at->second];
        if (fields[static_cast<size_t>(statusColumn)] != "ok") {
            series.failedTimes.push_back(t);
            continue;
        }
        std::vector<double> numbers;
        // Nothing is appended for such a value, so times and values stay the same length.
        if (!ParseElements(fields[static_cast<size_t>(valueColumn)], numbers)) {
            series.numeric = false;
            continue;
        }
        // A longer block than before adds elements, each filled with NaN for the reads already
        // stored. After three single values, [1, 2] adds a second element that starts with three
        // NaN.
        if (numbers.size() > series.elements) {
            series.values.resize(numbers.size(), std::vector<double>(series.times.size(), NAN));
            series.elements = numbers.size();
        }
        series.times.push_back(t);
        // A shorter block is filled up with NaN, so every element gets an entry for this time.
        for (size_t k = 0; k < series.elements; ++k) series.values[k].push_back(k < numbers.size() ? numbers[k] : NAN);
    }
    return true;
}

// One CSV record; a quoted field may run over line ends (a banner, a reason).
bool ReadRecord(std::ifstream& in, std::vector<std::string>& fields, bool& malformed) {
    std::string record, line;
    malformed = false;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF line end, which would otherwise become part
        // of the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        record += record.empty() ? line : "\n" + line;
        if (SplitCsvRecord(record, fields)) return true;
        if (in.peek() == EOF) break;
    }
    if (record.empty()) return false;
    malformed = true;
    return true;
}

// The first time seen sets both ends, whatever the zeros in Trend. Rows need not be in order of
// time.
void NoteTime(Trend& trend, double t) {
    if (!trend.anyTime || t < trend.first) trend.first = t;
    if (!trend.anyTime || t > trend.last) trend.last = t;
    trend.anyTime = true;
}

// 2024-05-01T12:00:00.123Z as seconds since 1970 (Howard Hinnant's days from civil).
bool ParseTime(const std::string& text, double& seconds) {
    int year, month, day, hour, minute, second, ms = 0;
    // Six numbers are enough: the milliseconds may be missing and then stay 0.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ", &year, &month, &day, &hour, &minute, &second, &ms) < 6)
        return false;
    if (month < 1 || month > 12 || day < 1 || day > 31) return false;
    // Years are counted from March, so that a leap day falls at the end of its year. January and
    // February belong to the year before.
    int y = year - (month <= 2 ? 1 : 0);
    // An era is 400 years, 146097 days. The division is adjusted for negative years because C++
    // rounds towards zero.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yearOfEra = y - era * 400;
    int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // 719468 days lie between 0000-03-01 and 1970-01-01. For 1970-01-01 itself, y is 1969, era 4,
    // yearOfEra 369, dayOfYear 306 and dayOfEra 135080: 584388 + 135080 - 719468 = 0.
    double days = static_cast<double>(era) * 146097 + dayOfEra - 719468;
    seconds = days * 86400 + hour * 3600 + minute * 60 + second + ms / 1000.0;
    return true;
}

bool ParseNumber(const std::string& text, double& number) {
    if (text.empty()) return false;
    char* end = nullptr;
    number = std::strtod(text.c_str(), &end);
    // The whole text must be used up, so 12abc is refused, as are nan and inf.
    return end && *end == '\0' && std::isfinite(number);
}

// A number, or a block as [a, b, ...].
bool ParseElements(const std::string& text, std::vector<double>& numbers) {
    if (text.empty() || text.front() != '[') {
        double n = 0;
        if (!ParseNumber(text, n)) return false;
        numbers.push_back(n);
        return true;
    }
    if (text.back() != ']') return false;
    std::string inner = text.substr(1, text.size() - 2);
    // Runs once even for an empty inner text, so [] is refused as an empty number, and so is a
    // comma with nothing after it. In [1, 2.5] the second item is cut with its leading space,
    // which is then erased.
    for (size_t start = 0; start <= inner.size();) {
        size_t end = inner.find(',', start);
        std::string item = inner.substr(start, end == std::string::npos ? std::string::npos : end - start);
        item.erase(0, item.find_first_not_of(' '));
        double n = 0;
        if (!ParseNumber(item, n)) return false;
        numbers.push_back(n);
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

// Builds the script in the order gnuplot needs: terminal and output, the shared time axis, then
// for each panel its data blocks, its settings and its plot command. Settings last from panel to
// panel, so each panel sets or unsets its own label, key and format.
std::string FormScript(const Trend& trend, const std::vector<const Series*>& panels, const PlotOptions& plot,
                       const std::string& terminal, int height) {
    std::string s;
    s += "set terminal " + terminal + " size " + std::to_string(plot.width) + "," + std::to_string(height) +
         " noenhanced font 'Sans,9'" + (terminal == "svg" ? " background rgb 'white'\n" : "\n");
    s += "set output " + QuoteGnuplot(plot.imageFile) + "\n";
    double span = trend.last - trend.first;
    // The longer the span, the coarser the label: tenths of a second under 4 s, seconds under 10
    // min, hours and minutes under two days, then the date as well.
    const char* timeFormat = span < 4 ? "%H:%M:%.1S" : span < 2 * 86400 ? (span < 600 ? "%H:%M:%S" : "%H:%M") : "%m-%d %H:%M";
    // A scan with a single time has no span; a second on either side keeps the range from being
    // empty.
    double padding = span > 0 ? span * 0.01 : 1;
    s += "set xrange [" + FormNumber(trend.first - padding) + ":" + FormNumber(trend.last + padding) + "]\n";
    // About one time label per 120 pixels, so that they do not run into each other.
    s += "set xtics " + FormNumber(ChooseTimeStep(span, (plot.width - leftPixels - keyPixels) / 120)) + "\n";
    s += "set grid xtics ytics lc rgb '#dddddd'\nset key outside right top samplen 1 spacing 0.9 font ',8' maxcols 1\nset ytics nomirror\n";
    s += "set border 3\nset xtics nomirror\n";
    // Made double so that the margins below, fractions of the picture, do not come from integer
    // division and turn into 0.
    double w = plot.width, h = height;
    s += "set multiplot layout " + std::to_string(panels.size()) + ",1 margins screen " + FormNumber(leftPixels / w) +
         "," + FormNumber(1 - keyPixels / w) + "," + FormNumber(bottomPixels / h) + "," + FormNumber(1 - topPixels / h) +
         " spacing screen " + FormNumber(20 / h) + " title " +
         QuoteGnuplot("trend of " + plot.scanFile + " (time in UTC)") + "\n";
    for (size_t p = 0; p < panels.size(); ++p) {
        const Series& series = *panels[p];
        // The panel's number keeps the data blocks apart: $g0 and $f0 for the first, $g1 and $f1
        // for the next.
        std::string block = "$g" + std::to_string(p), failed = "$f" + std::to_string(p);
        s += block + " << EOD\n";
        for (size_t i = 0; i < series.times.size(); ++i) {
            // A failed read between two values breaks the line, rather than bridging the gap.
            if (i > 0) {
                for (double f : series.failedTimes)
                    if (f > series.times[i - 1] && f < series.times[i]) {
                        s += "\n";
                        break;
                    }
            }
            s += FormNumber(series.times[i]);
            for (size_t k = 0; k < series.elements; ++k) {
                double v = series.values[k][i];
                s += ' ';
                // gnuplot takes NaN as a missing point, so one absent element leaves the other
                // columns of the row in place.
                s += std::isnan(v) ? std::string("NaN") : FormNumber(v);
            }
            s += "\n";
        }
        s += "EOD\n";
        double low = 0, high = 1;
        ScaleAxis(series, low, high);
        // The failures get a block of their own with times alone; the plot command sets them at
        // low, the foot of the panel.
        if (!series.failedTimes.empty()) {
            s += failed + " << EOD\n";
            for (double f : series.failedTimes) s += FormNumber(f) + "\n";
            s += "EOD\n";
        }
        // All panels share one time axis, so only the lowest shows its labels. The empty format
        // blanks them on the others.
        bool bottom = p + 1 == panels.size();
        s += "set format x ";
        s += bottom ? std::string("'") + timeFormat + "' timedate\n" : std::string("''\n");
        s += bottom ? "set xlabel 'time (UTC)'\n" : "unset xlabel\n";
        s += "set yrange [" + FormNumber(low) + ":" + FormNumber(high) + "]\n";
        s += "set ytics " + FormNumber(ChooseTicStep(high - low)) + "\n";
        // The gate's name just above its panel, clear of the lines.
        s += "set label 1 " + QuoteGnuplot(series.name) + " at graph 0, graph 1 offset 0.3,0.7 left font ',10'\n";
        // A legend names a few elements of a block and the failure marks; a single gate's line
        // is named above the panel, and a long block's legend would fill it.
        size_t entries = series.elements + (series.failedTimes.empty() ? 0 : 1);
        // Counts 12 px a legend entry: a panel of 150 px has room for 12 entries (144 px), not for
        // 13 (156 px).
        bool keyed = (series.elements > 1 || !series.failedTimes.empty()) && entries * 12 <= static_cast<size_t>(plot.panelHeight);
        s += keyed ? "set key on\n" : "set key off\n";
        std::string plots;
        // Column 1 of the block is the time, so element k is column k + 2. With no good read the
        // block is empty and is not plotted.
        for (size_t k = 0; k < series.elements && !series.times.empty(); ++k) {
            std::string title = series.elements == 1 ? series.name : series.name + "[" + std::to_string(k) + "]";
            plots += (plots.empty() ? "" : ", ") + block + " using 1:" + std::to_string(k + 2) +
                     " with linespoints pt 7 ps 0.4 lw 1.5 title " + QuoteGnuplot(title);
        }
        if (!series.failedTimes.empty())
            plots += (plots.empty() ? "" : ", ") + failed + " using 1:(" + FormNumber(low) +
                     ") with points pt 9 ps 1.6 lc rgb '#d00000' title 'read failed'";
        // plots is not empty here: RunPlot picks only series with a good or a failed read, and
        // either one adds an item.
        s += "plot " + plots + "\n";
    }
    // Closing the output comes before the mark is printed, so that whoever sees the mark finds the
    // picture finished.
    s += "unset multiplot\nunset output\n";
    s += "set print " + QuoteGnuplot(MarkPathOf(plot)) + "\nprint 'done'\nunset print\n";
    return s;
}

// The values' range with a margin, so that a line does not run along the border and a
// constant value (a bit that stays 1) still shows.
void ScaleAxis(const Series& series, double& low, double& high) {
    // The first value that is not NaN replaces both limits, so the caller's starting values do not
    // widen the range.
    bool any = false;
    for (const auto& element : series.values)
        for (double v : element) {
            if (std::isnan(v)) continue;
            if (!any || v < low) low = v;
            if (!any || v > high) high = v;
            any = true;
        }
    if (!any) low = 0, high = 1;
    // Values from 0 to 1 give -0.08 to 1.08. A constant has no range to take a share of: 1 gives 0
    // to 2, and 200 gives 180 to 220.
    double margin = high > low ? (high - low) * 0.08 : std::max(1.0, std::fabs(low) * 0.1);
    low -= margin;
    high += margin;
}

// A step of 1, 2 or 5 times a power of ten that gives three to six tics: gnuplot's own choice
// crowds a short panel with labels that run into each other.
double ChooseTicStep(double range) {
    // The logarithm needs a range above zero, which the margin in ScaleAxis provides. For 1.16,
    // rough is 0.29 and power 0.1; the largest candidate not above 0.435 is 0.2, which makes about
    // six tics.
    double rough = range / 4;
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
    // At least two labels are assumed, which also keeps a narrow picture from dividing by zero. A
    // picture 1000 px wide has room for 6, so an hour wants 600 s and gets a label every 10 min.
    double wanted = span / std::max(labels, 2);
    for (double step : steps)
        if (step >= wanted) return step;
    return 604800;
}

// A gnuplot string in single quotes, in which only a doubled quote stands for itself.
std::string QuoteGnuplot(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        // Line ends are dropped, since a quoted string has to stay on one line of the script.
        if (c == '\n' || c == '\r') continue;
        out += c;
        if (c == '\'') out += '\'';
    }
    return out + "'";
}

std::string FormNumber(double value) {
    char text[40];
    // Fifteen digits keep the milliseconds of a time in seconds since 1970, which the six digits
    // of a plain %g would round away.
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

std::string TakeExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    // A dot before the last slash belongs to a folder: out.d/trend has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
}
