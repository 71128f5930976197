// The CRs an instance's initialization file RARUR%02d.INT defines, read by zemhost itself
// (the driver keeps them inside its area), for the state command.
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
// The CR lines of the file in the order given, one entry per CR (the later line wins, as in
// the driver); found is false when the file cannot be opened, and the driver's default
// letters A, B and C on CRs 1 to 3 are returned.
std::vector<DefinedCr> ReadDefinedCrs(int instance, bool& found);
// The CRs the driver takes when the file is missing or has an error.
std::vector<DefinedCr> ListDefaultCrs();
