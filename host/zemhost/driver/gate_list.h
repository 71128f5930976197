// The gate list of a scan, a CSV file as engineers keep tag lists: a header row naming the
// columns name, address, type and count (in any order; type and count may be left out; unit,
// deadband and writable may be added),
// comma-separated, '#' comment lines, fields quoted where they hold a comma.
#pragma once
#include <string>
#include <vector>

struct GateListEntry {
    int line = 0;
    std::string name;
    std::string gate;   // address, ':type' and '[count]' joined as on the command line
    // Optional columns, as written (empty when absent): the value's unit, the change a bridge
    // publishes beyond, and whether a bridge's commands may write the gate.
    std::string unit;
    std::string deadband;
    std::string writable;
};

bool ReadGateList(const std::string& path, std::vector<GateListEntry>& entries, std::string& why);
// One CSV record split into its fields; false on an unclosed quote.
bool SplitCsvRecord(const std::string& record, std::vector<std::string>& fields);
