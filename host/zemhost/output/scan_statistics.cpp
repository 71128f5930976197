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
double MeanMs(const ExchangeCounts& counts);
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
    if (counts.timed == 0 || outcome.elapsedMs < counts.minMs) counts.minMs = outcome.elapsedMs;
    if (counts.timed == 0 || outcome.elapsedMs > counts.maxMs) counts.maxMs = outcome.elapsedMs;
    counts.totalMs += outcome.elapsedMs;
    ++counts.timed;
}

void AddCounts(ExchangeCounts& into, const ExchangeCounts& from) {
    if (from.timed > 0) {
        if (into.timed == 0 || from.minMs < into.minMs) into.minMs = from.minMs;
        if (into.timed == 0 || from.maxMs > into.maxMs) into.maxMs = from.maxMs;
    }
    into.reads += from.reads;
    into.readFailures += from.readFailures;
    into.writes += from.writes;
    into.writeFailures += from.writeFailures;
    into.retries += from.retries;
    into.timed += from.timed;
    into.totalMs += from.totalMs;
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
        text += ", " + FormatMs(static_cast<double>(c.minMs)) + "/" + FormatMs(MeanMs(c)) + "/" +
                FormatMs(static_cast<double>(c.maxMs)) + " ms";
    return text;
}

std::string FormatCountsFields(const ExchangeCounts& c) {
    return "reads=" + std::to_string(c.reads) + " read_failures=" + std::to_string(c.readFailures) +
           " writes=" + std::to_string(c.writes) + " write_failures=" + std::to_string(c.writeFailures) +
           " retries=" + std::to_string(c.retries) + " min_ms=" + std::to_string(c.minMs) +
           " mean_ms=" + FormatMs(MeanMs(c)) + " max_ms=" + std::to_string(c.maxMs);
}

std::string FormatCountsJson(const ExchangeCounts& c) {
    return "\"reads\":" + std::to_string(c.reads) + ",\"read_failures\":" + std::to_string(c.readFailures) +
           ",\"writes\":" + std::to_string(c.writes) + ",\"write_failures\":" + std::to_string(c.writeFailures) +
           ",\"retries\":" + std::to_string(c.retries) + ",\"min_ms\":" + std::to_string(c.minMs) +
           ",\"mean_ms\":" + FormatMs(MeanMs(c)) + ",\"max_ms\":" + std::to_string(c.maxMs);
}

namespace {
std::string FormatMs(double ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", ms);
    return text;
}

double MeanMs(const ExchangeCounts& c) { return c.timed ? static_cast<double>(c.totalMs) / c.timed : 0.0; }
}  // namespace

namespace {
std::map<int, ExchangeCounts> SumByCr(const std::vector<GateCounts>& gates);
}  // namespace

void ReportStatistics(const std::vector<GateCounts>& gates, ScanFormat format, int cycles, int64_t millis,
                      std::FILE* out) {
    std::map<int, ExchangeCounts> byCr = SumByCr(gates);
    std::string time = FormatIsoTimestamp(millis);
    // The long CSV's columns: time,cycle,event,name,address,type,status,value,reason; the
    // counts are the value, a read's status and type have no meaning here.
    if (format == ScanFormat::Csv && out) {
        for (const GateCounts& g : gates)
            std::fprintf(out, "%s,%d,statistics,%s,%s,,,%s,\n", time.c_str(), cycles, QuoteCsvField(g.name).c_str(),
                         QuoteCsvField(g.address).c_str(), FormatCountsFields(g.counts).c_str());
        for (const auto& cr : byCr)
            std::fprintf(out, "%s,%d,statistics,CR %d,,,,%s,\n", time.c_str(), cycles, cr.first,
                         FormatCountsFields(cr.second).c_str());
    } else if (format == ScanFormat::Jsonl && out) {
        for (const GateCounts& g : gates)
            std::fprintf(out,
                         "{\"time\":\"%s\",\"cycle\":%d,\"event\":\"statistics\",\"statistics\":\"gate\",\"name\":%s,"
                         "\"address\":%s,\"cr\":%d,%s}\n",
                         time.c_str(), cycles, QuoteText(g.name).c_str(), QuoteText(g.address).c_str(), g.cr,
                         FormatCountsJson(g.counts).c_str());
        for (const auto& cr : byCr)
            std::fprintf(out, "{\"time\":\"%s\",\"cycle\":%d,\"event\":\"statistics\",\"statistics\":\"cr\",\"cr\":%d,%s}\n",
                         time.c_str(), cycles, cr.first, FormatCountsJson(cr.second).c_str());
    }
    if (out) std::fflush(out);
    std::FILE* to = format == ScanFormat::Table ? out : stderr;
    if (!to) return;
    std::fprintf(to, "--- statistics after %d cycle%s (reads, retries, response min/mean/max)\n", cycles,
                 cycles == 1 ? "" : "s");
    size_t width = 0;
    for (const GateCounts& g : gates) width = std::max(width, g.name.size());
    for (const GateCounts& g : gates)
        std::fprintf(to, "%-*s  %s\n", static_cast<int>(width), g.name.c_str(), FormatCounts(g.counts).c_str());
    for (const std::string& line : FormatCrLines(gates)) std::fprintf(to, "%s\n", line.c_str());
    std::fflush(to);
}

std::string FormatCountsColumn(const ExchangeCounts& c) {
    char text[48];
    std::snprintf(text, sizeof text, "%ld/%ld %.1f ms", c.reads + c.writes, c.readFailures + c.writeFailures,
                  MeanMs(c));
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
