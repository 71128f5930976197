// The gate list of a scan, a CSV file as engineers keep tag lists: a header row naming the
// columns name, address, type and count (in any order; type and count may be left out; an
// optional unit column names the gate's unit),
// comma-separated, '#' comment lines, fields quoted where they hold a comma.
#pragma once
#include <string>
#include <vector>

struct GateListEntry {
    int line = 0;
    std::string name;
    std::string gate;   // address, ':type' and '[count]' joined as on the command line
    std::string unit;   // the optional unit column, as written
};

bool ReadGateList(const std::string& path, std::vector<GateListEntry>& entries, std::string& why);
// One CSV record split into its fields; false on an unclosed quote.
bool SplitCsvRecord(const std::string& record, std::vector<std::string>& fields);
