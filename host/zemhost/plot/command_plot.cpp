// zemhost plot: a scan's CSV drawn by gnuplot as a trend. zemhost reads the file, reduces it
// to the picture's pixel columns and writes the script; gnuplot draws.
#include <algorithm>
#include <cstdio>
#include <map>
#include "host/zemhost/commands/commands.h"
#include "host/zemhost/driver/gate_list.h"
#include "host/zemhost/platform/child_process.h"
#include "host/zemhost/platform/host_time.h"
#include "host/zemhost/platform/interrupt_flag.h"
#include "host/zemhost/platform/new_file.h"
#include "host/zemhost/plot/gnuplot_script.h"
#include "host/zemhost/plot/scan_file.h"

namespace {
constexpr int markWaitMs = 60000;
// Cairo draws no picture higher (or wider) than this, and gnuplot's PNG terminal is Cairo's.
constexpr int cairoLimitPixels = 32767;

// The files of one drawing, removed whatever happens but the picture put in place.
struct DrawingFiles {
    std::string script, picture, mark;
};

int ReadUnits(const std::string& gateList, std::map<std::string, std::string>& units);
int Draw(const PlotOptions& plot, const std::vector<const GateTrend*>& panels, const TimeAxis& axis,
         PictureLayout& layout);
int RunGnuplot(const PlotOptions& plot, DrawingFiles& files);
bool CreateEmptyFile(const std::string& base, const std::string& suffix, bool isPrivate, std::string& path,
                     std::string& why);
bool IsMarked(const std::string& path);
void WaitForMark(const std::string& path, int ms);
void RemoveFiles(const DrawingFiles& files);
void ReportGaps(const GateTrend& gate);
std::string TakeExtension(const std::string& path);
}

int RunPlot(const PlotOptions& plot) {
    std::string extension = TakeExtension(plot.imageFile);
    PictureLayout layout;
    layout.terminal = extension == "png" ? "pngcairo" : extension == "svg" ? "svg" : "";
    if (layout.terminal.empty()) {
        Complain("plot: the image must be a .png or a .svg file, not " + plot.imageFile);
        return exitUsage;
    }
    layout.width = plot.width;
    layout.panelHeight = plot.panelHeight;
    std::map<std::string, std::string> units;
    if (!plot.gateList.empty() && ReadUnits(plot.gateList, units) != 0) return exitError;
    TrendRequest request;
    for (const std::string& list : plot.gates) {
        std::vector<std::string> names;
        if (!SplitCsvRecord(list, names)) {
            Complain("plot: --gates " + list + ": unclosed quote");
            return exitUsage;
        }
        for (const std::string& name : names)
            if (!name.empty()) request.gates.push_back(name);
    }
    request.from = plot.from;
    request.to = plot.to;
    request.columns = CountPlotColumns(plot.width);
    ScanSurvey survey;
    std::string why;
    int rc = SurveyScanFile(plot.scanFile, request, survey, why);
    if (rc != 0) {
        Complain("plot: " + why);
        return rc;
    }
    size_t candidates = 0;
    for (size_t g : survey.chosen) candidates += survey.looksNumeric[g] ? 1 : 0;
    if (!survey.anyReading || candidates == 0) {
        Complain("plot: " + plot.scanFile + " holds no reads of a numeric gate" +
                 (plot.from.empty() && plot.to.empty() ? "" : " in the time window"));
        return exitError;
    }
    // Told before the file is read again and gnuplot is started, with what to change.
    if (layout.terminal == "pngcairo" && MeasureHeight(layout, candidates) > cairoLimitPixels) {
        Complain("plot: " + std::to_string(candidates) + " panels of " + std::to_string(plot.panelHeight) +
                 " px make a picture " + std::to_string(MeasureHeight(layout, candidates)) +
                 " px high; a PNG can be at most " + std::to_string(cairoLimitPixels) +
                 " px high (Cairo's limit): choose gates with --gates, a lower --panel-height, or an SVG");
        return exitUsage;
    }
    std::vector<GateTrend> gates;
    if ((rc = ReduceScanFile(plot.scanFile, survey, gates, why)) != 0) {
        Complain("plot: " + why);
        return rc;
    }
    std::vector<const GateTrend*> panels;
    for (GateTrend& gate : gates) {
        if (!gate.numeric || (gate.samples == 0 && gate.failures == 0 && gate.skips == 0 && gate.notFinite == 0)) continue;
        auto unit = units.find(gate.name);
        if (unit != units.end()) gate.unit = unit->second;
        panels.push_back(&gate);
    }
    if (panels.empty()) {
        Complain("plot: " + plot.scanFile + " holds no reads of a numeric gate");
        return exitError;
    }
    layout.title = "trend of " + plot.scanFile + " (time in UTC)";
    rc = Draw(plot, panels, survey.axis, layout);
    if (rc != 0) return rc;
    std::printf("%s: %d panels, %d x %d pixels\n", plot.imageFile.c_str(), static_cast<int>(panels.size()), plot.width,
                MeasureHeight(layout, panels.size()));
    for (const GateTrend* gate : panels) ReportGaps(*gate);
    std::fflush(stdout);
    return exitDone;
}

namespace {
// The unit column of the gate list, by gate name.
int ReadUnits(const std::string& gateList, std::map<std::string, std::string>& units) {
    std::vector<GateListEntry> entries;
    std::string why;
    if (!ReadGateList(gateList, entries, why)) {
        Complain("plot: " + why);
        return exitError;
    }
    for (const GateListEntry& entry : entries)
        if (!entry.unit.empty()) units[entry.name] = entry.unit;
    return 0;
}

// The script and the picture being drawn are new files of their own beside the picture (never
// an existing file, nor a link's target); the picture takes its name only once gnuplot got
// through the script, so that a failure leaves no partial picture and the old one in place.
int Draw(const PlotOptions& plot, const std::vector<const GateTrend*>& panels, const TimeAxis& axis,
         PictureLayout& layout) {
    DrawingFiles files;
    std::string why;
    std::string pictureSuffix = ".part.";
    pictureSuffix += TakeExtension(plot.imageFile);
    if (!CreateEmptyFile(plot.imageFile, pictureSuffix, false, files.picture, why) ||
        !CreateEmptyFile(plot.imageFile, ".done", true, files.mark, why)) {
        RemoveFiles(files);
        Complain("plot: " + why);
        return exitError;
    }
    layout.outputPath = files.picture;
    layout.markPath = files.mark;
    FILE* script = CreateNewFile(plot.imageFile, ".gnuplot", true, files.script, why);
    if (!script) {
        RemoveFiles(files);
        Complain("plot: " + why);
        return exitError;
    }
    std::string text = FormScript(panels, axis, layout);
    bool written = std::fwrite(text.data(), 1, text.size(), script) == text.size();
    written = std::fclose(script) == 0 && written;
    if (!written) {
        RemoveFiles(files);
        Complain("plot: cannot write " + files.script);
        return exitError;
    }
    int rc = RunGnuplot(plot, files);
    if (rc == 0 && !PutFileInPlace(files.picture, plot.imageFile, why)) {
        Complain("plot: " + why);
        rc = exitError;
    }
    RemoveFiles(files);
    return rc;
}

int RunGnuplot(const PlotOptions& plot, DrawingFiles& files) {
    std::string why;
    int rc = RunProgram(plot.gnuplot, {files.script}, why);
    // Wine starts a Linux gnuplot without a process to wait for: the end of the script leaves
    // a mark once the picture is closed. Elsewhere the mark is there when gnuplot has ended.
    if (rc == 0) WaitForMark(files.mark, markWaitMs);
    if (rc < 0) {
        Complain("plot: " + why + " (gnuplot draws the trend: install it, or name it with --gnuplot)");
        return exitError;
    }
    if (rc != 0) {
        Complain("plot: " + plot.gnuplot + " failed with status " + std::to_string(rc));
        return exitError;
    }
    if (WasInterrupted() && !IsMarked(files.mark)) {
        Complain("plot: interrupted while gnuplot was drawing; no picture was made");
        return exitInterrupted;
    }
    if (!IsMarked(files.mark)) {
        Complain("plot: " + plot.gnuplot + " did not get through its script");
        return exitError;
    }
    return 0;
}

bool CreateEmptyFile(const std::string& base, const std::string& suffix, bool isPrivate, std::string& path,
                     std::string& why) {
    FILE* file = CreateNewFile(base, suffix, isPrivate, path, why);
    if (!file) return false;
    std::fclose(file);
    return true;
}

bool IsMarked(const std::string& path) {
    FILE* mark = std::fopen(path.c_str(), "rb");
    if (!mark) return false;
    char text[4] = {};
    bool marked = std::fread(text, 1, sizeof text, mark) == sizeof text && std::string(text, 4) == "done";
    std::fclose(mark);
    return marked;
}

void WaitForMark(const std::string& path, int ms) {
    for (int waited = 0; waited <= ms; waited += 50) {
        if (IsMarked(path) || WasInterrupted()) return;
        SleepMillis(50);
    }
}

void RemoveFiles(const DrawingFiles& files) {
    for (const std::string* path : {&files.script, &files.picture, &files.mark})
        if (!path->empty()) std::remove(path->c_str());
}

// Readings that gave no finite number are drawn as gaps, and said, so that a gap is not taken
// for a failed read or a line for every reading.
void ReportGaps(const GateTrend& gate) {
    if (gate.notFinite == 0) return;
    std::printf("%s: %llu of %llu values not a finite number (nan or inf), drawn as gaps\n", gate.name.c_str(),
                static_cast<unsigned long long>(gate.notFinite),
                static_cast<unsigned long long>(gate.notFinite + gate.samples));
}

std::string TakeExtension(const std::string& path) {
    size_t dot = path.rfind('.');
    size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string ext = path.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}
}
