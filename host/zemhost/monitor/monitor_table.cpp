/*
 * Turns a snapshot into text, either a table with one row per CR or a single JSON line. Both
 * formatters walk ListCrs, take rates from MeasureRates and reply times from EstimateReplyMicros,
 * and word the last failure through ExplainLastFailure, so the two outputs agree in their figures.
 * Nothing is kept between calls: the caller holds the earlier snapshot and passes it in, or null
 * for none. The snapshot must have passed CheckCounters, because the failure text is read here as
 * a C string.
 */
#include "host/zemhost/monitor/monitor_table.h"
#include "host/zemhost/driver/failure_reason.h"

#include <cstdio>
#include "host/zemhost/driver/gate_value.h"
#include "host/zemhost/output/timestamp.h"

namespace {
// Both are per second, and stay 0 when no time span can be measured.
struct Rates {
    double requests = 0;
    double errors = 0;
};

const CrCounters* FindSame(const MonitorSnapshot* before, const CrCounters& cr);
Rates MeasureRates(const MonitorSnapshot& now, const MonitorSnapshot* before, const CrCounters& cr);
std::string FormatMicros(uint64_t micros);
std::string FormatCount(const char* format, double value);
std::string DescribeCr(const CrCounters& cr);
std::string DescribeLastFailure(const CrCounters& cr);
std::string ExplainLastFailure(const CrCounters& cr);
int64_t MillisOf(uint64_t unixMicros);
}

std::string FormatMonitorTable(int instance, const MonitorSnapshot& now, const MonitorSnapshot* before) {
    const InstanceCounters& c = now.counters;
    // The start of the count is known only as wall-clock time, so this age follows the wall clock
    // and shifts when the system time is set.
    const double seconds = static_cast<double>(now.takenMillis - MillisOf(c.countingSinceUnixMicros)) / 1000.0;
    char line[512];
    std::string out;
    // The strings behind the c_str() calls are temporaries that live until the end of this
    // statement, long enough for snprintf. Moving a c_str() into a variable beforehand would leave
    // it dangling; the same goes for the calls below.
    std::snprintf(line, sizeof line, "instance %d, counting since %s (%.1f s); cold starts %llu, bring-ups %llu "
                  "(%llu ready), warm starts %llu\n", instance,
                  FormatIsoTimestamp(MillisOf(c.countingSinceUnixMicros)).c_str(), seconds,
                  static_cast<unsigned long long>(c.coldStarts), static_cast<unsigned long long>(c.bringUps),
                  static_cast<unsigned long long>(c.boardsReady), static_cast<unsigned long long>(c.warmStarts));
    out += line;
    std::snprintf(line, sizeof line, "mutex: %llu taken, %llu after a wait (longest %s), %llu timeouts, "
                  "%llu abandoned, %llu failures\n", static_cast<unsigned long long>(c.mutexAcquired),
                  static_cast<unsigned long long>(c.mutexWaits), FormatMicros(c.mutexWaitMicrosLongest).c_str(),
                  static_cast<unsigned long long>(c.mutexTimeouts), static_cast<unsigned long long>(c.mutexAbandoned),
                  static_cast<unsigned long long>(c.mutexFailures));
    out += line;
    // The heads are spaced by hand to the widths in the row format below (5, 9, 7, 7, 7, 8, 8, 8,
    // 7, 5), so a changed width needs a change in both.
    out += "   CR  requests   req/s  errors   err/s      p50      p99      max retries stale  last failure\n";
    for (const CrCounters* cr : ListCrs(c)) {
        const Rates rates = MeasureRates(now, before, *cr);
        std::snprintf(line, sizeof line, "%5s %9llu %7s %7llu %7s %8s %8s %8s %7llu %5llu  %s\n",
                      DescribeCr(*cr).c_str(), static_cast<unsigned long long>(CountRequests(*cr)),
                      FormatCount("%.1f", rates.requests).c_str(), static_cast<unsigned long long>(CountErrors(*cr)),
                      FormatCount("%.1f", rates.errors).c_str(), FormatMicros(EstimateReplyMicros(*cr, 0.5)).c_str(),
                      FormatMicros(EstimateReplyMicros(*cr, 0.99)).c_str(), FormatMicros(cr->replyMicrosMax).c_str(),
                      static_cast<unsigned long long>(cr->retries), static_cast<unsigned long long>(cr->staleDropped),
                      DescribeLastFailure(*cr).c_str());
        out += line;
    }
    if (ListCrs(c).empty()) out += "   (no request sent yet)\n";
    return out;
}

// Builds the object by hand, field by field, and ends it with one newline, so that successive
// snapshots make a log of one object per line. The raw fault, remote error and failure counters
// appear beside the sums, which the table leaves out.
std::string FormatMonitorJson(int instance, const MonitorSnapshot& now, const MonitorSnapshot* before) {
    const InstanceCounters& c = now.counters;
    auto n = [](uint64_t v) { return std::to_string(v); };
    std::string out = "{\"time\":\"" + FormatIsoTimestamp(now.takenMillis) + "\",\"instance\":" +
                      std::to_string(instance) + ",\"countingSince\":\"" +
                      FormatIsoTimestamp(MillisOf(c.countingSinceUnixMicros)) + "\",\"coldStarts\":" + n(c.coldStarts) +
                      ",\"bringUps\":" + n(c.bringUps) + ",\"boardsReady\":" + n(c.boardsReady) +
                      ",\"warmStarts\":" + n(c.warmStarts) + ",\"mutex\":{\"acquired\":" + n(c.mutexAcquired) +
                      ",\"waits\":" + n(c.mutexWaits) + ",\"waitMicrosTotal\":" + n(c.mutexWaitMicrosTotal) +
                      ",\"longestWaitMicros\":" + n(c.mutexWaitMicrosLongest) + ",\"timeouts\":" + n(c.mutexTimeouts) +
                      ",\"abandoned\":" + n(c.mutexAbandoned) + ",\"failures\":" + n(c.mutexFailures) + "},\"crs\":[";
    // Commas depend on what has been written so far, not on an index, as entries may be skipped in
    // the lists below.
    bool firstCr = true;
    for (const CrCounters* cr : ListCrs(c)) {
        const Rates rates = MeasureRates(now, before, *cr);
        out += firstCr ? "{" : ",{";
        firstCr = false;
        // A reader has to accept two types here: a number for a CR of its own slot, the string
        // "other" for the shared one.
        out += "\"cr\":" + (cr->cr == otherCrs ? std::string("\"other\"") : n(cr->cr)) + ",\"reads\":" +
               n(cr->sent[requestRead]) + ",\"writes\":" + n(cr->sent[requestWrite]) + ",\"lookups\":" +
               n(cr->sent[requestLookup]) + ",\"aborts\":" + n(cr->sent[requestAbort]) + ",\"positive\":" +
               n(cr->positive) + ",\"errors\":" + n(CountErrors(*cr)) + ",\"putFailed\":" + n(cr->putFailed) +
               ",\"replyTimeouts\":" + n(cr->replyTimeouts) + ",\"getFailed\":" + n(cr->getFailed) +
               ",\"wrongNumber\":" + n(cr->wrongNumber) + ",\"faults\":{";
        bool first = true;
        // An object keyed by fault code, with unused entries left out: code 4 seen twice and code
        // 6 once give {"4":2,"6":1}. Faults without an entry of their own follow as otherFaults.
        for (const FaultCount& fault : cr->faultCodes) {
            if (fault.count == 0) continue;
            out += (first ? "\"" : ",\"") + n(fault.code) + "\":" + n(fault.count);
            first = false;
        }
        out += "},\"otherFaults\":" + n(cr->otherFaultCodes) + ",\"remoteErrors\":[";
        first = true;
        // A remote error is told by class and code together, so these form a list of objects
        // instead of one keyed object.
        for (const RemoteErrorCount& remote : cr->remoteErrors) {
            if (remote.count == 0) continue;
            out += std::string(first ? "" : ",") + "{\"class\":" + n(remote.errClass) + ",\"code\":" +
                   n(remote.errCode) + ",\"count\":" + n(remote.count) + "}";
            first = false;
        }
        out += "],\"otherRemoteErrors\":" + n(cr->otherRemoteErrors) + ",\"retries\":" + n(cr->retries) +
               ",\"staleDropped\":" + n(cr->staleDropped) + ",\"tokenRingWaits\":" + n(cr->tokenRingWaits) +
               ",\"tokenRingFailures\":" + n(cr->tokenRingFailures) + ",\"ownerDied\":" + n(cr->ownerDied) +
               ",\"replies\":" + n(cr->replies) +
               ",\"requestRate\":" + FormatCount("%.3f", rates.requests) + ",\"errorRate\":" +
               FormatCount("%.3f", rates.errors) + ",\"p50Micros\":" + n(EstimateReplyMicros(*cr, 0.5)) +
               ",\"p99Micros\":" + n(EstimateReplyMicros(*cr, 0.99)) + ",\"maxMicros\":" + n(cr->replyMicrosMax) +
               ",\"lastFailure\":";
        // null tells a CR without a failure from one whose failure has an empty text. The kind is
        // one of the fixed words of NameFailureKind and needs no quoting, while the other texts go
        // through QuoteText.
        if (cr->lastFailureKind == failureNone)
            out += "null";
        else
            out += "{\"time\":\"" + FormatIsoTimestamp(MillisOf(cr->lastFailureUnixMicros)) + "\",\"kind\":\"" +
                   NameFailureKind(cr->lastFailureKind) + "\",\"code\":" + QuoteText(DescribeFailureCode(*cr)) +
                   ",\"message\":" + QuoteText(cr->lastFailureText) + ",\"reason\":" + QuoteText(ExplainLastFailure(*cr)) + "}";
        out += "}";
    }
    return out + "]}\n";
}

namespace {
// Matches by CR number and not by slot position. Null means the CR had no slot of its own in the
// earlier snapshot, or that there is no earlier one.
const CrCounters* FindSame(const MonitorSnapshot* before, const CrCounters& cr) {
    if (before == nullptr) return nullptr;
    for (const CrCounters* old : ListCrs(before->counters))
        if (old->cr == cr.cr) return old;
    return nullptr;
}

Rates MeasureRates(const MonitorSnapshot& now, const MonitorSnapshot* before, const CrCounters& cr) {
    // Two snapshots compare only within one count. After the counting began anew the old totals
    // may exceed the new ones, and the unsigned subtraction below would wrap to a huge rate. The
    // steady clock must also have moved on, or the time to divide by would be 0.
    const bool sameCount = before != nullptr &&
                           before->counters.countingSinceUnixMicros == now.counters.countingSinceUnixMicros &&
                           now.takenSteadyMillis > before->takenSteadyMillis;
    // A CR first seen since the earlier snapshot has no old counts, so all its requests fall into
    // the interval.
    const CrCounters* old = sameCount ? FindSame(before, cr) : nullptr;
    double seconds = 0;
    if (sameCount)
        seconds = static_cast<double>(now.takenSteadyMillis - before->takenSteadyMillis) / 1000.0;
    else
        seconds = static_cast<double>(now.takenMillis - MillisOf(now.counters.countingSinceUnixMicros)) / 1000.0;
    Rates rates;
    // Reached with a count that has just begun, or when the wall clock was set back to before its
    // start.
    if (seconds <= 0) return rates;
    // 120 requests at 5000 ms and 150 at 7000 ms give 30 / 2.0, or 15 per second. Without an
    // earlier snapshot, 150 requests in a count 60 s old give 2.5.
    rates.requests = static_cast<double>(CountRequests(cr) - (old ? CountRequests(*old) : 0)) / seconds;
    rates.errors = static_cast<double>(CountErrors(cr) - (old ? CountErrors(*old) : 0)) / seconds;
    return rates;
}

// Picks the unit by size: 999 gives "999 us", 1500 "1.5 ms" and 2500000 "2.5 s".
std::string FormatMicros(uint64_t micros) {
    char text[32];
    if (micros < 1000)
        std::snprintf(text, sizeof text, "%llu us", static_cast<unsigned long long>(micros));
    else if (micros < 1000000)
        std::snprintf(text, sizeof text, "%.1f ms", static_cast<double>(micros) / 1e3);
    else
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(micros) / 1e6);
    return text;
}

// The format must take exactly one double. The table passes one decimal, the JSON line three.
std::string FormatCount(const char* format, double value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string DescribeCr(const CrCounters& cr) {
    return cr.cr == otherCrs ? std::string("other") : std::to_string(cr.cr);
}

// In the words a read's failure is given (the driver's line after them with -v).
std::string DescribeLastFailure(const CrCounters& cr) {
    if (cr.lastFailureKind == failureNone) return "-";
    // substr(11) drops the date and the separator after it from the ISO timestamp and leaves the
    // time of day. It throws on a string shorter than 11 characters.
    std::string text = FormatIsoTimestamp(MillisOf(cr.lastFailureUnixMicros)).substr(11) + " " +
                       NameFailureKind(cr.lastFailureKind) + ": " + ExplainLastFailure(cr);
    // The text comes from shared memory that any process of the user can write: a control
    // byte in it would be taken by the terminal as a command.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    return text;
}

// A remote error's class and code are kept as numbers; every other failure as the driver's
// line, which the words of a read's reason are made from.
std::string ExplainLastFailure(const CrCounters& cr) {
    // The shared slot stands for several CRs, so there is no number to name and -1 is passed on.
    int crNumber = cr.cr == otherCrs ? -1 : static_cast<int>(cr.cr);
    std::string line = cr.lastFailureText;
    if (cr.lastFailureKind == failureRemoteError) {
        std::string words = DescribeRemoteError(static_cast<int>(cr.lastFailureCode >> 8),
                                                static_cast<int>(cr.lastFailureCode & 0xFF));
        // The driver's own line is added only when such lines are shown and one was recorded.
        return AreDriverLinesShown() && !line.empty() ? words + " [driver: " + line + "]" : words;
    }
    // With no text recorded, the code alone has to do, for instance "rc=-1".
    if (line.empty()) return DescribeFailureCode(cr);
    return ExplainFailure({line}, 2, crNumber, -1);
}

// Drops the part below a millisecond: 1999 gives 1. After the division even the largest uint64_t
// fits int64_t, so the result is never negative.
int64_t MillisOf(uint64_t unixMicros) { return static_cast<int64_t>(unixMicros / 1000); }
}
