// Where a command's output goes: standard output, a file (--output), or for a day-long run a
// file per UTC day (--daily), FILE-YYYY-MM-DD.EXT, each beginning with the header.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

struct OutputSettings {
    std::string path;   // empty: standard output
    bool daily = false;
};

struct OutputTarget {
    OutputSettings settings;
    FILE* file = nullptr;
    std::string day;      // the UTC date of the open day file
    std::string header;   // written at the top of every new or empty file
    bool failed = false;  // a day file could not be opened
    std::string failure;  // why
};

// Opens the file for records made now; false with why when it cannot be opened. A day file is
// appended to (a run restarted within the day goes on in it), a single file is written anew.
bool OpenOutput(OutputTarget& target, const OutputSettings& settings, int64_t nowMillis, std::string& why);
// The header (with its line end) of the records, written now where the file is still empty.
void SetOutputHeader(OutputTarget& target, const std::string& header);
// The file for a record made at this time; a new day closes one day file and opens the next.
// Null when that fails (failed and failure tell).
FILE* SelectOutput(OutputTarget& target, int64_t nowMillis);
// Writes a record made at this time and flushes it at once, so that a day-long log can be
// followed (tail -f) and loses no more than the record being written when the process is
// killed. Nothing is written when no file can be had (SelectOutput).
void EmitRecord(OutputTarget& target, int64_t nowMillis, const std::string& text);
// A write failed: a full disk, or a reader that went away.
bool HasOutputFailed(const OutputTarget& target);
void CloseOutput(OutputTarget& target);
// FILE-YYYY-MM-DD.EXT for a path FILE.EXT and a date.
std::string FormDailyPath(const std::string& path, const std::string& day);
