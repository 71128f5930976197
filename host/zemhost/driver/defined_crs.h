// The CRs an instance's initialization file RARUR%02d.INT defines, for the state and warm
// start commands: read by the driver's own reader of the file, so that zemhost shows what the
// driver takes (its defaults where the file is missing or has an error).
#pragma once
#include <string>
#include <vector>

struct DefinedCr {
    int cr = 0;
    char letter = 0;
    char protocol = 0;
    char format = 0;
};

std::string FormInitFileName(int instance);
// The CRs the file defines, in CR order; found is false when no file can be opened, and the
// driver's defaults are returned. The reader's log lines are no driver's: they are dropped.
std::vector<DefinedCr> ReadDefinedCrs(int instance, bool& found);
// The CRs the driver takes when the file is missing or has an error.
std::vector<DefinedCr> ListDefaultCrs();
