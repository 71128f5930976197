// Where a command's output goes: standard output, a file (--output), or for a day-long run a
// file per UTC day (--daily), FILE-YYYY-MM-DD.EXT, each beginning with the header. Every write
// is checked: a full disk, an I/O error or a removed file ends the output with the file's name
// and the reason, and a file keeps only whole records.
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
    std::string name;        // the open file's path, or "standard output"
    std::string day;         // the UTC date of the open day file
    std::string header;      // written at the top of every new or empty file
    int64_t wholeBytes = 0;  // the bytes of a regular file that hold whole records
    bool regular = false;    // the output is a regular file, which can be cut back
    bool failed = false;     // a write, a close or a day file's opening failed
    bool readerGone = false; // standard output's reader went away: a quiet end, as for head
    std::string failure;     // why it failed, naming the file
};

// A path that --daily cannot make day files from (a folder, or a name without a base), in
// words; empty where it can.
std::string CheckDailyPath(const std::string& path);
// Opens the file for records made now; false with why when it cannot be opened. A day file is
// appended to (a run restarted within the day goes on in it), a single file is written anew.
bool OpenOutput(OutputTarget& target, const OutputSettings& settings, int64_t nowMillis, std::string& why);
// The header (with its line end) of the records, written now where the file is still empty.
void SetOutputHeader(OutputTarget& target, const std::string& header);
// The file for a record made at this time; a new day closes one day file and opens the next.
// Null when that fails or the output failed before (failed and failure tell).
FILE* SelectOutput(OutputTarget& target, int64_t nowMillis);
// Writes a record made at this time and flushes it at once, so that a day-long log can be
// followed (tail -f) and loses no more than the record being written when the process is
// killed. False when it could not be written (nothing more is then written).
bool EmitRecord(OutputTarget& target, int64_t nowMillis, const std::string& text);
// Writes whole records to the open file and flushes them; false on failure.
bool WriteOutput(OutputTarget& target, const std::string& text);
// Flushes what was printed to target.file since the last flush and checks it; false on failure.
bool FlushOutput(OutputTarget& target);
bool HasOutputFailed(const OutputTarget& target);
// Flushes and closes the file; false when that or an earlier write failed, except for a reader
// of standard output that went away.
bool CloseOutput(OutputTarget& target);
// Closes the output; a failure is said on standard error and makes the status an error.
int FinishOutput(OutputTarget& target, int status);
// At the end of the process: what was printed to standard output outside an output target is
// flushed and checked, said as for FinishOutput unless it was said already.
int FinishStandardOutput(int status);
// FILE-YYYY-MM-DD.EXT for a path FILE.EXT and a date.
std::string FormDailyPath(const std::string& path, const std::string& day);
