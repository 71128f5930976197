// The gate list of a scan, a CSV file as engineers keep tag lists: a header row naming the
// columns name, address, type and count (in any order; type and count may be left out), an
// optional view (hex, bin or dec: how integer values are shown) and an optional unit and,
// for a bridge, the optional deadband and writable,
// comma-separated, '#' comment lines, fields quoted where they hold a comma.
#pragma once
#include <string>
#include <vector>

struct GateListEntry {
    int line = 0;
    std::string name;
    std::string gate;   // address, ':type', '[count]' and ':view' joined as on the command line
    std::string unit;   // the optional unit column, as written
    // For a bridge, as written (empty when absent): the change it publishes beyond, and
    // whether its commands may write the gate.
    std::string deadband;
    std::string writable;
};

bool ReadGateList(const std::string& path, std::vector<GateListEntry>& entries, std::string& why);
// One CSV record split into its fields; false on an unclosed quote.
bool SplitCsvRecord(const std::string& record, std::vector<std::string>& fields);
