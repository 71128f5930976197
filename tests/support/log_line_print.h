// Shows a captured log line as its level and text when an expectation fails, and reads a
// packed field by value for the test macros.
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

// A field of a packed record as a plain value: the test macros bind references, which a
// packed field cannot give.
template <class T>
T ByValue(T field) {
    return field;
}
