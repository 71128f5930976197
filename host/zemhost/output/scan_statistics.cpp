// Counting a scan's exchanges.
#include "host/zemhost/output/scan_statistics.h"
#include <algorithm>
#include <cstdio>
#include <map>
#include "host/zemhost/driver/gate_value.h"
#include "host/zemhost/output/record_fields.h"
#include "host/zemhost/output/scan_output.h"
#include "host/zemhost/output/timestamp.h"

namespace {
std::string FormatMs(double ms);
double MeanMicros(const ExchangeCounts& counts);
}  // namespace

void CountExchange(ExchangeCounts& counts, const GateOutcome& outcome, bool isWrite) {
    bool failed = outcome.result != 0;
    if (isWrite) {
        ++counts.writes;
        counts.writeFailures += failed ? 1 : 0;
    } else {
        ++counts.reads;
        counts.readFailures += failed ? 1 : 0;
    }
    counts.retries += outcome.retries;
    // The board's bring-up is no response time of the station.
    if (outcome.broughtUp) return;
    if (counts.timed == 0 || outcome.elapsedMicros < counts.minMicros) counts.minMicros = outcome.elapsedMicros;
    if (counts.timed == 0 || outcome.elapsedMicros > counts.maxMicros) counts.maxMicros = outcome.elapsedMicros;
    counts.totalMicros += outcome.elapsedMicros;
    ++counts.timed;
}

void AddCounts(ExchangeCounts& into, const ExchangeCounts& from) {
    if (from.timed > 0) {
        if (into.timed == 0 || from.minMicros < into.minMicros) into.minMicros = from.minMicros;
        if (into.timed == 0 || from.maxMicros > into.maxMicros) into.maxMicros = from.maxMicros;
    }
    into.reads += from.reads;
    into.readFailures += from.readFailures;
    into.writes += from.writes;
    into.writeFailures += from.writeFailures;
    into.retries += from.retries;
    into.timed += from.timed;
    into.totalMicros += from.totalMicros;
}

std::string FormatCounts(const ExchangeCounts& c) {
    std::string text = std::to_string(c.reads) + (c.reads == 1 ? " read" : " reads");
    if (c.readFailures) text += " (" + std::to_string(c.readFailures) + " failed)";
    if (c.writes) {
        text += ", " + std::to_string(c.writes) + (c.writes == 1 ? " write" : " writes");
        if (c.writeFailures) text += " (" + std::to_string(c.writeFailures) + " failed)";
    }
    text += ", " + std::to_string(c.retries) + (c.retries == 1 ? " retry" : " retries");
    if (c.timed)
        text += ", " + FormatMs(c.minMicros / 1000.0) + "/" + FormatMs(MeanMicros(c) / 1000.0) + "/" +
                FormatMs(c.maxMicros / 1000.0) + " ms";
    return text;
}

std::string FormatCountsFields(const ExchangeCounts& c) {
    return "reads=" + std::to_string(c.reads) + " read_failures=" + std::to_string(c.readFailures) +
           " writes=" + std::to_string(c.writes) + " write_failures=" + std::to_string(c.writeFailures) +
           " retries=" + std::to_string(c.retries) + " min_us=" + std::to_string(c.minMicros) +
           " mean_us=" + std::to_string(static_cast<int64_t>(MeanMicros(c) + 0.5)) + " max_us=" + std::to_string(c.maxMicros) +
           " min_ms=" + FormatMs(c.minMicros / 1000.0) + " mean_ms=" + FormatMs(MeanMicros(c) / 1000.0) +
           " max_ms=" + FormatMs(c.maxMicros / 1000.0);
}

std::string FormatCountsJson(const ExchangeCounts& c) {
    return "\"reads\":" + std::to_string(c.reads) + ",\"read_failures\":" + std::to_string(c.readFailures) +
           ",\"writes\":" + std::to_string(c.writes) + ",\"write_failures\":" + std::to_string(c.writeFailures) +
           ",\"retries\":" + std::to_string(c.retries) + ",\"min_us\":" + std::to_string(c.minMicros) +
           ",\"mean_us\":" + std::to_string(static_cast<int64_t>(MeanMicros(c) + 0.5)) +
           ",\"max_us\":" + std::to_string(c.maxMicros) + ",\"min_ms\":" + FormatMs(c.minMicros / 1000.0) +
           ",\"mean_ms\":" + FormatMs(MeanMicros(c) / 1000.0) + ",\"max_ms\":" + FormatMs(c.maxMicros / 1000.0);
}

namespace {
std::string FormatMs(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

double MeanMicros(const ExchangeCounts& c) { return c.timed ? static_cast<double>(c.totalMicros) / c.timed : 0.0; }
}  // namespace

namespace {
std::map<int, ExchangeCounts> SumByCr(const std::vector<GateCounts>& gates);
}  // namespace

std::string FormatStatisticsRecords(const std::vector<GateCounts>& gates, ScanFormat format, int cycles,
                                    int64_t millis) {
    std::map<int, ExchangeCounts> byCr = SumByCr(gates);
    std::string time = FormatIsoTimestamp(millis);
    std::string text;
    // The long CSV's columns: time,cycle,event,name,address,type,status,value,reason; the
    // counts are the value, a read's status and type have no meaning here.
    if (format == ScanFormat::Csv) {
        for (const GateCounts& g : gates)
            text += time + "," + std::to_string(cycles) + ",statistics," + QuoteCsvField(g.name) + "," +
                    QuoteCsvField(g.address) + ",,," + FormatCountsFields(g.counts) + ",\n";
        for (const auto& cr : byCr)
            text += time + "," + std::to_string(cycles) + ",statistics,CR " + std::to_string(cr.first) + ",,,," +
                    FormatCountsFields(cr.second) + ",\n";
    } else if (format == ScanFormat::Jsonl) {
        for (const GateCounts& g : gates)
            text += "{\"time\":\"" + time + "\",\"cycle\":" + std::to_string(cycles) +
                    ",\"event\":\"statistics\",\"statistics\":\"gate\",\"name\":" + QuoteText(g.name) +
                    ",\"address\":" + QuoteText(g.address) + ",\"cr\":" + std::to_string(g.cr) + "," +
                    FormatCountsJson(g.counts) + "}\n";
        for (const auto& cr : byCr)
            text += "{\"time\":\"" + time + "\",\"cycle\":" + std::to_string(cycles) +
                    ",\"event\":\"statistics\",\"statistics\":\"cr\",\"cr\":" + std::to_string(cr.first) + "," +
                    FormatCountsJson(cr.second) + "}\n";
    }
    return text;
}

std::string FormatStatisticsSummary(const std::vector<GateCounts>& gates, int cycles) {
    std::string text = "--- statistics after " + std::to_string(cycles) + " cycle" + (cycles == 1 ? "" : "s") +
                       " (reads, retries, response min/mean/max)\n";
    size_t width = 0;
    for (const GateCounts& g : gates) width = std::max(width, g.name.size());
    for (const GateCounts& g : gates)
        text += g.name + std::string(width - g.name.size(), ' ') + "  " + FormatCounts(g.counts) + "\n";
    for (const std::string& line : FormatCrLines(gates)) text += line + "\n";
    return text;
}

std::string FormatCountsColumn(const ExchangeCounts& c) {
    char text[48];
    std::snprintf(text, sizeof text, "%ld/%ld %.1f ms", c.reads + c.writes, c.readFailures + c.writeFailures,
                  MeanMicros(c) / 1000.0);
    return text;
}

std::vector<std::string> FormatCrLines(const std::vector<GateCounts>& gates) {
    std::vector<std::string> lines;
    for (const auto& cr : SumByCr(gates)) lines.push_back("CR " + std::to_string(cr.first) + ": " + FormatCounts(cr.second));
    return lines;
}

namespace {
std::map<int, ExchangeCounts> SumByCr(const std::vector<GateCounts>& gates) {
    std::map<int, ExchangeCounts> byCr;
    for (const GateCounts& g : gates)
        if (g.cr >= 0) AddCounts(byCr[g.cr], g.counts);
    return byCr;
}
}  // namespace
