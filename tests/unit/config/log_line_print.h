// Shows a captured log line as its level and text when an expectation fails.
#pragma once
#include <ostream>

#include "tests/support/log_capture.h"

inline void PrintTo(const LogLine& line, std::ostream* out) {
    *out << "[" << line.level << "] \"";
    for (char c : line.text) {
        if (c == '\n')
            *out << "\\n";
        else
            *out << c;
    }
    *out << "\"";
}
