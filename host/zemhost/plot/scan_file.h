// A scan's CSV, the wide form (a row per cycle) or the long records (a row per read), read
// into a trend in two passes of the file: the first finds the gates, the time window and its
// rows; the second reduces each gate's readings to the picture's pixel columns, so that what
// is kept grows with the picture, not with the file.
#pragma once
#include <string>
#include <vector>
#include "host/zemhost/plot/trend.h"

struct TrendRequest {
    std::vector<std::string> gates;   // the gates to draw, in this order; empty: every gate
    std::string from, to;             // the window; empty: the file's first or last reading
    size_t columns = 1;               // pixel columns of a panel's plot area
};

// What the first pass found.
struct ScanSurvey {
    bool isLong = false;
    std::vector<std::string> header;
    std::vector<std::string> names;        // every gate of the file, in its order
    std::vector<size_t> chosen;            // indexes into names: the gates to draw
    std::vector<bool> looksNumeric;        // by names
    TimeAxis axis;
    bool anyReading = false;               // a reading lies in the window
};

// 0, or exitError / exitUsage / exitInterrupted with why.
int SurveyScanFile(const std::string& path, const TrendRequest& request, ScanSurvey& survey, std::string& why);
// The chosen gates that look numeric, reduced; the order of the survey's choice.
int ReduceScanFile(const std::string& path, const ScanSurvey& survey, std::vector<GateTrend>& gates, std::string& why);
// "2024-05-01T12:00:00.123Z" (the scan's own), "2024-05-01 12:00", "12:00:30" (that time on the
// day of the first reading) as seconds since 1970.
bool ParseTimeText(const std::string& text, double firstReading, double& seconds);
