// Where the driver's log goes (standard error with its level, a file, or nowhere), what its
// latest line was, and the status line a terminal shows while a call blocks for long.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct LogSettings {
    std::string file;   // empty: standard error
    bool quiet = false;
};

// Takes over the host runtime's log; false (with why) when the file cannot be opened.
bool StartDriverLog(const LogSettings& settings, std::string& why);
void StopDriverLog();
// Runs work with every line of the host runtime's log dropped, then gives the log back to
// where it went before (zemhost's driver log when started, else the runtime's own stream):
// zemhost's use of the driver's code logs as the driver does, and those lines are no driver's.
void DropHostLogWhile(void (*work)(void*), void* context);

// While held, the driver's lines are counted and kept for the reasons as ever, but not shown
// on standard error (a --log file still takes them): for zemhost's own probes, whose expected
// refusals would otherwise read as faults of a healthy plant.
void HoldDriverLog(bool hold);

// Lines are counted, so that a caller can take the last line logged since a mark.
uint64_t MarkDriverLog();
std::string FindLastDriverLineSince(uint64_t mark);
// The lines logged since the mark (at most the latest few hundred).
std::vector<std::string> CollectDriverLinesSince(uint64_t mark);

// Writes a line of zemhost's own to standard error without tearing the status line.
void WriteNotice(const std::string& text);

// The status line: shown after a call has run for a moment, redrawn with the elapsed time
// and the driver's latest line, only when standard error is a terminal.
void BeginLongCall(const std::string& what);
void EndLongCall();
// True when nothing was written to the terminal's standard error since the mark, so that a
// table on the same terminal can be redrawn in place.
uint64_t CountTerminalWrites();
