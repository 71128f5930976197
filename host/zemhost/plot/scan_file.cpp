/*
 * Reads a scan's CSV in two passes and reduces its readings to one trend per drawn gate.
 * SurveyScanFile comes first: it collects gate names, notes which look numeric, settles the time
 * span and picks the gates to draw. ReduceScanFile reads the file again and depends on that
 * survey, whose axis, names and choices decide which records count and which trend takes them.
 * Both passes use OpenScan to tell the wide form (a column per gate element) from the long form (a
 * record per reading), and FinishRead to close the reader and turn the end of reading into an exit
 * code.
 */
#include "host/zemhost/plot/scan_file.h"
#include <algorithm>
#include <charconv>
#include <cmath>
#include <unordered_map>
#include "host/zemhost/driver/host_run.h"
#include "host/zemhost/plot/csv_reader.h"

namespace {
// Where a gate's values stand in a record.
struct WideColumn {
    int gate = -1;   // index into the survey's names; -1: not a gate's column
    // Position within a block gate, counted from 0; a gate with a single plain column stays at 0.
    size_t element = 0;
};

// isLong decides which half is in use: wide, failed and skipped for the wide form, the named
// columns for the long form. A column index of -1 means the header has no such column, and Field
// then gives empty text.
struct Layout {
    bool isLong = false;
    std::vector<WideColumn> wide;   // by column
    int failed = -1, skipped = -1;  // the wide form's lists of gates
    int event = -1, name = -1, type = -1, status = -1, value = -1;   // the long form's columns
};

// from and to mean something only while hasFrom and hasTo are set; a side that is not set leaves
// the span open there.
struct Window {
    bool resolved = false;
    bool hasFrom = false, hasTo = false;
    double from = 0, to = 0;
};

// On 0 the reader is left open just after the header, and the caller must close it, through
// FinishRead or CloseCsv. On any other result the caller has nothing to close and why holds the
// message.
int OpenScan(const std::string& path, CsvReader& reader, Layout& layout, std::vector<std::string>& header,
             std::vector<std::string>* names, std::string& why);
int FinishRead(CsvRead end, const std::string& path, CsvReader& reader, std::string& why);
int ResolveWindow(const TrendRequest& request, double firstReading, Window& window, std::string& why);
int ChooseGates(const TrendRequest& request, const std::string& path, ScanSurvey& survey, std::string& why);
void ReduceWideRow(const CsvReader& reader, const Layout& layout, const std::vector<int>& trendOf,
                   const std::unordered_map<std::string, int>& byName, const TimeAxis& axis, double t,
                   std::vector<GateTrend>& gates, std::vector<int>& marked);
void ReduceLongRecord(const CsvReader& reader, const Layout& layout, GateTrend& gate, const TimeAxis& axis, double t);
void TakeNamesList(std::string_view list, const std::unordered_map<std::string, int>& byName,
                   const std::vector<int>& trendOf, int mark, std::vector<int>& marked);
int FindGate(std::unordered_map<std::string, int>& byName, std::vector<std::string>& names, std::string_view name,
             int& hint);
bool LooksNumeric(std::string_view cell);
bool ParseValue(std::string_view text, double& value);
bool ParseScanTime(std::string_view text, double& seconds);
double CountDays(int year, int month, int day);
std::string_view Field(const CsvReader& reader, int column);
}

int SurveyScanFile(const std::string& path, const TrendRequest& request, ScanSurvey& survey, std::string& why) {
    CsvReader reader;
    Layout layout;
    // The wide form's names are complete after this call; the long form's are gathered record by
    // record below.
    int rc = OpenScan(path, reader, layout, survey.header, &survey.names, why);
    if (rc != 0) return rc;
    survey.isLong = layout.isLong;
    survey.looksNumeric.assign(survey.names.size(), true);
    std::unordered_map<std::string, int> byName;
    for (size_t g = 0; g < survey.names.size(); ++g) byName.emplace(survey.names[g], static_cast<int>(g));
    Window window;
    double low = 0, high = 0;
    int hint = 0;
    CsvRead read;
    while ((read = ReadCsvRecord(reader)) == CsvRead::Record) {
        double t = 0;
        // A record without a readable time is passed over and does not end the survey.
        if (!ParseScanTime(Field(reader, 0), t)) continue;
        if (layout.isLong && Field(reader, layout.event) != "read") continue;
        // The window has to wait for the first reading, because a bare time of day in the request
        // takes its date from it. This early return does not pass through FinishRead, so it closes
        // the reader itself.
        if (!window.resolved && (rc = ResolveWindow(request, t, window, why)) != 0) return CloseCsv(reader), rc;
        int gate = -1;
        if (layout.isLong) {
            // The name is taken in before the window test below, so a gate read only outside the
            // window still counts as known when ChooseGates looks for it.
            gate = FindGate(byName, survey.names, Field(reader, layout.name), hint);
            // FindGate adds at most one name per call, so one push keeps looksNumeric as long as
            // names.
            if (survey.looksNumeric.size() < survey.names.size()) survey.looksNumeric.push_back(true);
        }
        // Both ends belong to the window: a reading exactly at from or to is kept.
        if ((window.hasFrom && t < window.from) || (window.hasTo && t > window.to)) continue;
        if (!survey.anyReading || t < low) low = t;
        if (!survey.anyReading || t > high) high = t;
        survey.anyReading = true;
        if (layout.isLong) {
            std::string_view value = Field(reader, layout.value);
            // Only an ok record's value is judged, so the text that comes with a failed or skipped
            // read cannot rule a gate out. Once false, the flag is not set back.
            if (Field(reader, layout.status) == "ok" && !LooksNumeric(value)) survey.looksNumeric[gate] = false;
            continue;
        }
        // A row may be shorter than the header, hence the second bound. Time, cycle and the lists
        // at the end have gate -1 and drop out.
        for (size_t c = 0; c < layout.wide.size() && c < reader.fields.size(); ++c) {
            int g = layout.wide[c].gate;
            if (g >= 0 && !reader.fields[c].empty() && !LooksNumeric(reader.fields[c])) survey.looksNumeric[g] = false;
        }
    }
    if ((rc = FinishRead(read, path, reader, why)) != 0) return rc;
    // A requested end is used as given, even where no reading lies near it; an open end falls on
    // the earliest or latest reading seen.
    survey.axis.first = window.hasFrom ? window.from : low;
    survey.axis.last = window.hasTo ? window.to : high;
    survey.axis.columns = std::max<size_t>(request.columns, 1);
    return ChooseGates(request, path, survey, why);
}

// Fills gates in the order of survey.chosen, leaving out those that did not look numeric. The wide
// form's gate numbers come from the header read here, so it must be the same header that the
// survey read.
int ReduceScanFile(const std::string& path, const ScanSurvey& survey, std::vector<GateTrend>& gates, std::string& why) {
    CsvReader reader;
    Layout layout;
    std::vector<std::string> header;
    int rc = OpenScan(path, reader, layout, header, nullptr, why);
    if (rc != 0) return rc;
    // By the survey's gate index: its trend, or -1 when it is not drawn.
    std::vector<int> trendOf(survey.names.size(), -1);
    std::unordered_map<std::string, int> byName;
    for (size_t g = 0; g < survey.names.size(); ++g) byName.emplace(survey.names[g], static_cast<int>(g));
    gates.clear();
    for (size_t g : survey.chosen) {
        if (!survey.looksNumeric[g]) continue;
        // With names A, B, C and chosen 2, 0, both numeric, trendOf becomes 1, -1, 0: C is the
        // first trend, A the second and B is not drawn.
        trendOf[g] = static_cast<int>(gates.size());
        gates.push_back(GateTrend{});
        gates.back().name = survey.names[g];
    }
    const TimeAxis& axis = survey.axis;
    // FindGate may append names, and the survey is const, so the long form works on a copy.
    std::vector<std::string> names = survey.names;
    int hint = 0;
    std::vector<int> marked;
    CsvRead read;
    while ((read = ReadCsvRecord(reader)) == CsvRead::Record) {
        double t = 0;
        if (!ParseScanTime(Field(reader, 0), t) || t < axis.first || t > axis.last) continue;
        if (!layout.isLong) {
            ReduceWideRow(reader, layout, trendOf, byName, axis, t, gates, marked);
            continue;
        }
        if (Field(reader, layout.event) != "read") continue;
        int g = FindGate(byName, names, Field(reader, layout.name), hint);
        // A name that the survey did not hold gets an index past the end of trendOf; the size test
        // must come first to keep it from being looked up there.
        if (g < static_cast<int>(trendOf.size()) && trendOf[g] >= 0)
            ReduceLongRecord(reader, layout, gates[trendOf[g]], axis, t);
    }
    return FinishRead(read, path, reader, why);
}

// Takes a full scan time, a date with hours and minutes, or a time of day alone. firstReading
// matters only for the last of these.
bool ParseTimeText(const std::string& text, double firstReading, double& seconds) {
    std::string full = text;
    if (full.size() >= 11 && full[10] == ' ') full[10] = 'T';
    // A time of day alone: that time on the day of the first reading.
    if (full.size() >= 5 && full[2] == ':') {
        // Rounds down to midnight UTC. With a first reading at 100000 the day starts at 86400, and
        // 12:30 gives 86400 + 45000 = 131400. In a scan that runs past midnight a bare time still
        // means the first day.
        double day = std::floor(firstReading / 86400) * 86400;
        int hour = 0, minute = 0;
        double second = 0;
        int n = std::sscanf(full.c_str(), "%2d:%2d:%lf", &hour, &minute, &second);
        // Two numbers are enough: the seconds may be left out and then stay 0.
        if (n < 2 || hour > 24 || minute > 59 || second < 0 || second >= 61) return false;
        seconds = day + hour * 3600 + minute * 60 + second;
        return true;
    }
    // The two steps build on each other: 2024-05-01T12:00 has 16 characters, becomes 19 with the
    // seconds and then gets its Z.
    if (full.size() == 16) full += ":00";
    if (full.size() == 19) full += "Z";
    return ParseScanTime(full, seconds);
}

namespace {
// Reads the header; names (when asked) gets the wide form's gates from it.
int OpenScan(const std::string& path, CsvReader& reader, Layout& layout, std::vector<std::string>& header,
             std::vector<std::string>* names, std::string& why) {
    if (!OpenCsv(reader, path)) {
        why = "cannot open " + path;
        return exitError;
    }
    CsvRead read = ReadCsvRecord(reader);
    // At least one column must follow time and cycle, so a header of those two alone is refused.
    if (read != CsvRead::Record || reader.fields.size() < 3 || reader.fields[0] != "time" || reader.fields[1] != "cycle") {
        CloseCsv(reader);
        if (read == CsvRead::Interrupted) return why = "interrupted", exitInterrupted;
        why = path + " is not a scan's CSV (its header begins time,cycle)";
        return exitError;
    }
    // Copied because the reader's fields are replaced by the next record, while the header is
    // needed beyond that.
    header.assign(reader.fields.begin(), reader.fields.end());
    auto find = [&](const char* name) {
        auto at = std::find(header.begin(), header.end(), name);
        return at == header.end() ? -1 : static_cast<int>(at - header.begin());
    };
    layout.event = find("event"), layout.name = find("name"), layout.type = find("type");
    layout.status = find("status"), layout.value = find("value");
    // These three columns together make the long form. A missing type column does not matter here,
    // since it only adds a hint about the values.
    layout.isLong = layout.name >= 0 && layout.status >= 0 && layout.value >= 0;
    if (layout.isLong) return 0;
    // The lists of failed and skipped gates and the overrun are the last columns, after the
    // gates: a gate may be named failed too.
    size_t end = header.size();
    // Taken off from the end, so the order of these three tests matters. For
    // time,cycle,failed,failed,skipped,overrun_ms, end goes from 6 to 3: skipped is column 4,
    // failed is column 3, and column 2 remains a gate named failed. The test for end > 2 protects
    // time and cycle.
    if (end > 2 && header[end - 1] == "overrun_ms") --end;
    if (end > 2 && header[end - 1] == "skipped") layout.skipped = static_cast<int>(--end);
    if (end > 2 && header[end - 1] == "failed") layout.failed = static_cast<int>(--end);
    // One entry per header column, so that a column number indexes it directly; those not filled
    // below keep gate -1.
    layout.wide.resize(header.size());
    std::vector<std::string> local;
    // The second pass asks for no names, but the list is still built, because its length gives
    // each column its gate number.
    std::vector<std::string>& gates = names ? *names : local;
    gates.clear();
    std::string previous;
    for (size_t c = 2; c < end; ++c) {
        const std::string& column = header[c];
        // A block's elements, NAME[0] NAME[1] ..., are one gate's columns.
        std::string name = column;
        size_t open = column.rfind('[');
        bool element = open != std::string::npos && column.back() == ']';
        if (element) name = column.substr(0, open);
        // A column continues the gate before it only if both are elements of the same name.
        // T,V[0],V[1] gives gates T and V, with V's columns as elements 0 and 1. The element
        // number comes from the column's position, not from the number in the brackets.
        if (!element || gates.empty() || previous != name || layout.wide[c - 1].gate < 0) gates.push_back(name);
        else if (layout.wide[c - 1].gate >= 0) layout.wide[c].element = layout.wide[c - 1].element + 1;
        layout.wide[c].gate = static_cast<int>(gates.size() - 1);
        // A plain column clears previous, so a V[0] that follows a plain V starts a gate of its
        // own.
        previous = element ? name : std::string();
    }
    return 0;
}

int FinishRead(CsvRead end, const std::string& path, CsvReader& reader, std::string& why) {
    // The stream's error flag has to be read before CloseCsv. It also catches a read error that
    // the reader reported as a plain end of file.
    bool failed = end == CsvRead::Failed || (reader.file && std::ferror(reader.file));
    CloseCsv(reader);
    // An interrupt is tested first and so wins over a read error that came with it.
    if (end == CsvRead::Interrupted) return why = "interrupted while reading " + path, exitInterrupted;
    if (failed) return why = "cannot read " + path, exitError;
    if (end == CsvRead::Unclosed) {
        why = path + ":" + std::to_string(reader.recordLine) + ": a quoted field is not closed within " +
              std::to_string(maxQuotedLines) + " lines (a stray '\"'?)";
        return exitError;
    }
    return 0;
}

// Called once, at the first reading. Text that cannot be read as a time, or an empty or reversed
// span, ends the survey with exitUsage.
int ResolveWindow(const TrendRequest& request, double firstReading, Window& window, std::string& why) {
    window.resolved = true;
    window.hasFrom = !request.from.empty();
    window.hasTo = !request.to.empty();
    if (window.hasFrom && !ParseTimeText(request.from, firstReading, window.from))
        return why = "--from " + request.from + " is not a time (2024-05-01T12:00:00Z, 2024-05-01 12:00 or 12:00)", exitUsage;
    if (window.hasTo && !ParseTimeText(request.to, firstReading, window.to))
        return why = "--to " + request.to + " is not a time (2024-05-01T12:00:00Z, 2024-05-01 12:00 or 12:00)", exitUsage;
    // Bare times both fall on the first reading's day, so 23:00 to 01:00 is refused, as are two
    // equal times.
    if (window.hasFrom && window.hasTo && window.to <= window.from)
        return why = "--to " + request.to + " does not lie after --from " + request.from, exitUsage;
    return 0;
}

// With no gates requested all are chosen, in the file's order. Otherwise the request's order holds
// and a repeated name is taken once. A single unknown name fails the whole request.
int ChooseGates(const TrendRequest& request, const std::string& path, ScanSurvey& survey, std::string& why) {
    survey.chosen.clear();
    if (request.gates.empty()) {
        for (size_t g = 0; g < survey.names.size(); ++g) survey.chosen.push_back(g);
        return 0;
    }
    std::vector<std::string> unknown;
    for (const std::string& name : request.gates) {
        auto at = std::find(survey.names.begin(), survey.names.end(), name);
        if (at == survey.names.end()) unknown.push_back(name);
        else if (std::find(survey.chosen.begin(), survey.chosen.end(), static_cast<size_t>(at - survey.names.begin())) ==
                 survey.chosen.end())
            survey.chosen.push_back(static_cast<size_t>(at - survey.names.begin()));
    }
    if (unknown.empty()) return 0;
    // Names the first unknown gate and counts the rest: three unknown names give "(and 2 more)".
    // The list of known names stops at 40 to keep the message readable.
    why = path + " holds no gate named '" + unknown.front() + "'" + (unknown.size() > 1 ? " (and " + std::to_string(unknown.size() - 1) + " more)" : "") + "; it holds:";
    for (size_t g = 0; g < survey.names.size() && g < 40; ++g) why += (g ? ", " : " ") + survey.names[g];
    if (survey.names.size() > 40) why += ", ...";
    return exitUsage;
}

// Marks are settled before the cells are read, since a marked gate gets gaps whatever its cells
// hold. marked is the caller's buffer, refilled for each row so that its storage can be reused.
void ReduceWideRow(const CsvReader& reader, const Layout& layout, const std::vector<int>& trendOf,
                   const std::unordered_map<std::string, int>& byName, const TimeAxis& axis, double t,
                   std::vector<GateTrend>& gates, std::vector<int>& marked) {
    // By trend: 1 failed, 2 skipped in this row.
    marked.assign(gates.size(), 0);
    if (layout.failed >= 0) TakeNamesList(Field(reader, layout.failed), byName, trendOf, 1, marked);
    // Read after the failed list, so a gate named in both counts as skipped.
    if (layout.skipped >= 0) TakeNamesList(Field(reader, layout.skipped), byName, trendOf, 2, marked);
    for (size_t g = 0; g < gates.size(); ++g)
        if (marked[g]) AddMark(gates[g], axis, marked[g] == 2 ? Mark::Skipped : Mark::Failed, t);
    // Runs over the header's columns, not the row's fields: in a row cut short the missing cells
    // count as empty and become gaps. A block gate got one mark above but gets a gap or sample for
    // each element here.
    for (size_t c = 0; c < layout.wide.size(); ++c) {
        int g = layout.wide[c].gate;
        if (g < 0 || trendOf[g] < 0) continue;
        GateTrend& gate = gates[trendOf[g]];
        size_t k = layout.wide[c].element;
        std::string_view cell = c < reader.fields.size() ? reader.fields[c] : std::string_view();
        double value = 0;
        // An empty cell was not read: a failed or skipped read, or a cycle cut short.
        if (marked[trendOf[g]] || cell.empty()) AddGap(gate, k);
        else if (ParseValue(cell, value)) AddSample(gate, axis, k, t, value);
        else gate.numeric = false;
    }
}

// Handles one read record of a drawn gate: a mark and gaps when the status is not ok, otherwise
// one sample for a plain value or one per element for a block such as [1.5, 2, 3].
void ReduceLongRecord(const CsvReader& reader, const Layout& layout, GateTrend& gate, const TimeAxis& axis, double t) {
    std::string_view type = Field(reader, layout.type);
    if (type.substr(0, 5) == "float") gate.typeIsReal = true;
    std::string_view status = Field(reader, layout.status);
    if (status != "ok") {
        AddMark(gate, axis, status == "skipped" ? Mark::Skipped : Mark::Failed, t);
        // The record does not say how many elements the read would have given, so each element
        // known so far gets a gap, and a gate that has none yet gets one for element 0.
        for (size_t k = 0; k < std::max<size_t>(gate.elements.size(), 1); ++k) AddGap(gate, k);
        return;
    }
    std::string_view text = Field(reader, layout.value);
    double value = 0;
    if (text.empty() || text.front() != '[') {
        if (ParseValue(text, value)) AddSample(gate, axis, 0, t, value);
        else gate.numeric = false;
        return;
    }
    // This also stops a lone "[", so at least two characters remain and size() - 2 below cannot
    // wrap around.
    if (text.back() != ']') {
        gate.numeric = false;
        return;
    }
    text = text.substr(1, text.size() - 2);
    // An empty block, [], adds no sample. If an element is not a number, the samples before it
    // stay in the trend, but the gate is flagged as not numeric.
    for (size_t k = 0; !text.empty(); ++k) {
        size_t comma = text.find(',');
        std::string_view item = text.substr(0, comma);
        while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
        if (!ParseValue(item, value)) {
            gate.numeric = false;
            return;
        }
        AddSample(gate, axis, k, t, value);
        if (comma == std::string_view::npos) break;
        text.remove_prefix(comma + 1);
    }
}

// NAME;NAME;... of the wide form's failed and skipped columns.
void TakeNamesList(std::string_view list, const std::unordered_map<std::string, int>& byName,
                   const std::vector<int>& trendOf, int mark, std::vector<int>& marked) {
    // One string serves all names, since the map is searched by std::string. Names that are
    // unknown or not drawn are passed over.
    std::string name;
    while (!list.empty()) {
        size_t end = list.find(';');
        name.assign(list.substr(0, end));
        auto at = byName.find(name);
        if (at != byName.end() && trendOf[at->second] >= 0) marked[trendOf[at->second]] = mark;
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
}

// The long form's gate of a record; the records come round in the gate list's order, so the
// gate after the last one found is tried first.
int FindGate(std::unordered_map<std::string, int>& byName, std::vector<std::string>& names, std::string_view name,
             int& hint) {
    // After the last name it starts again at 0: with A, B, C and hint 2, A is tried first. A wrong
    // guess costs only the map lookup below.
    size_t next = static_cast<size_t>(hint) + 1 < names.size() ? static_cast<size_t>(hint) + 1 : 0;
    if (next < names.size() && names[next] == name) return hint = static_cast<int>(next);
    auto at = byName.find(std::string(name));
    if (at == byName.end()) {
        // The new index is the list's length before the append, which keeps byName and names in
        // step.
        at = byName.emplace(std::string(name), static_cast<int>(names.size())).first;
        names.emplace_back(name);
    }
    return hint = at->second;
}

// The first pass's cheap look at a cell: a number, nan, inf or a block of them.
bool LooksNumeric(std::string_view cell) {
    // An empty cell says nothing against a gate. Only the first character after a sign is tested,
    // so a word such as idle passes here; ParseValue refuses it in the second pass, which then
    // clears the gate's numeric flag.
    if (cell.empty()) return true;
    char c = cell.front() == '-' || cell.front() == '+' ? (cell.size() > 1 ? cell[1] : ' ') : cell.front();
    return (c >= '0' && c <= '9') || c == '.' || c == '[' || c == 'n' || c == 'i' || c == 'N' || c == 'I';
}

// A number as the scan writes it, nan and inf (and -inf) among them.
bool ParseValue(std::string_view text, double& value) {
    // from_chars does not accept a leading plus sign.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so 12 V is not taken as 12.
    if (end != text.data() + text.size()) return false;
    return error == std::errc() || error == std::errc::result_out_of_range;
}

// 2024-05-01T12:00:00.123Z (the fraction and the Z may be left out) as seconds since 1970.
bool ParseScanTime(std::string_view text, double& seconds) {
    // The length is tested first because the checks and number() below read fixed positions up to
    // 18.
    if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return false;
    auto number = [&](size_t at, size_t digits, int& out) {
        out = 0;
        for (size_t i = at; i < at + digits; ++i) {
            if (text[i] < '0' || text[i] > '9') return false;
            out = out * 10 + (text[i] - '0');
        }
        return true;
    };
    int year, month, day, hour, minute, second;
    if (!number(0, 4, year) || !number(5, 2, month) || !number(8, 2, day) || !number(11, 2, hour) ||
        !number(14, 2, minute) || !number(17, 2, second))
        return false;
    // Second 60 is let through for leap seconds and counts the same as second 0 of the next
    // minute.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 24 || minute > 59 || second > 60) return false;
    double fraction = 0, scale = 0.1;
    size_t at = 19;
    // Each digit weighs a tenth of the one before: .125 adds 0.1, 0.02 and 0.005.
    if (at < text.size() && text[at] == '.')
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, scale /= 10) fraction += (text[at] - '0') * scale;
    if (at < text.size() && text[at] == 'Z') ++at;
    // Anything left over is refused, an offset such as +02:00 included, so times are always taken
    // as UTC.
    if (at != text.size()) return false;
    seconds = CountDays(year, month, day) * 86400 + hour * 3600 + minute * 60 + second + fraction;
    return true;
}

// Days since 1970-01-01 of a civil date (Howard Hinnant's days from civil).
double CountDays(int year, int month, int day) {
    // Years are counted from March, which puts the leap day at the end of the year; January and
    // February belong to the year before.
    int y = year - (month <= 2 ? 1 : 0);
    // Integer division rounds towards zero; taking off 399 makes it round down for a negative y,
    // which January of year 0 gives.
    int era = (y >= 0 ? y : y - 399) / 400;
    int yearOfEra = y - era * 400;
    // (153 * m + 2) / 5 gives the days before month m counted from March: 0, 31, 61, 92 and so on.
    int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // An era of 400 years has 146097 days. For 1970-01-01, era is 4, yearOfEra 369, dayOfYear 306
    // and dayOfEra 135080; 584388 + 135080 - 719468 is 0.
    return static_cast<double>(era) * 146097 + dayOfEra - 719468;
}

// A column of -1 or one past the end of a short record gives empty text, so callers need no test
// of their own. The view belongs to the current record and must be used before the next one is
// read.
std::string_view Field(const CsvReader& reader, int column) {
    return column >= 0 && static_cast<size_t>(column) < reader.fields.size() ? reader.fields[static_cast<size_t>(column)]
                                                                             : std::string_view();
}
}
