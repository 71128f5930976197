// Capture of every call of the host's err: level and formatted text, exactly as formatted.
#pragma once
#include <string>
#include <vector>

struct LogLine {
    int level;
    std::string text;
    bool operator==(const LogLine&) const = default;
};

void ClearLog();
std::vector<LogLine> CapturedLog();
std::vector<std::string> CapturedTexts();
