#include "host/zemhost/driver/gate_list.h"
#include <cctype>
#include <fstream>

namespace {
std::string Trim(const std::string& text);
std::string Lower(std::string text);
}

bool ReadGateList(const std::string& path, std::vector<GateListEntry>& entries, std::string& why) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        why = "cannot open gate list " + path;
        return false;
    }
    int nameColumn = -1, addressColumn = -1, typeColumn = -1, countColumn = -1, viewColumn = -1;
    int unitColumn = -1, deadbandColumn = -1, writableColumn = -1;
    bool haveHeader = false;
    std::string record;
    int lineNumber = 0;
    while (std::getline(in, record)) {
        ++lineNumber;
        if (!record.empty() && record.back() == '\r') record.pop_back();
        if (lineNumber == 1 && record.rfind("\xEF\xBB\xBF", 0) == 0) record.erase(0, 3);   // spreadsheet BOM
        std::string trimmed = Trim(record);
        if (trimmed.empty() || trimmed[0] == '#') continue;
        std::vector<std::string> fields;
        std::string where = path + ":" + std::to_string(lineNumber) + ": ";
        if (!SplitCsvRecord(record, fields)) {
            why = where + "unclosed quote";
            return false;
        }
        if (!haveHeader) {
            for (size_t i = 0; i < fields.size(); ++i) {
                std::string column = Lower(Trim(fields[i]));
                int index = static_cast<int>(i);
                if (column == "name") nameColumn = index;
                else if (column == "address") addressColumn = index;
                else if (column == "type") typeColumn = index;
                else if (column == "count") countColumn = index;
                else if (column == "view") viewColumn = index;
                else if (column == "unit") unitColumn = index;
                else if (column == "deadband") deadbandColumn = index;
                else if (column == "writable") writableColumn = index;
            }
            if (nameColumn < 0 || addressColumn < 0) {
                why = where + "the header row must name the columns name and address (name,address,type,count)";
                return false;
            }
            haveHeader = true;
            continue;
        }
        auto field = [&](int column) { return column >= 0 && column < static_cast<int>(fields.size()) ? Trim(fields[column]) : std::string(); };
        GateListEntry entry;
        entry.line = lineNumber;
        entry.name = field(nameColumn);
        std::string address = field(addressColumn);
        if (address.empty()) {
            why = where + "no address";
            return false;
        }
        if (entry.name.empty()) entry.name = address;
        entry.gate = address;
        std::string type = field(typeColumn);
        if (!type.empty()) entry.gate += ":" + type;
        std::string count = field(countColumn);
        if (!count.empty()) entry.gate += "[" + count + "]";
        std::string view = field(viewColumn);
        if (!view.empty()) entry.gate += ":" + view;
        entry.unit = field(unitColumn);
        entry.deadband = field(deadbandColumn);
        entry.writable = field(writableColumn);
        entries.push_back(entry);
    }
    // A directory opens as a stream on POSIX and reads as nothing: not a missing header.
    if (in.bad()) {
        why = "cannot read gate list " + path;
        return false;
    }
    if (!haveHeader) {
        why = path + ": no header row (name,address,type,count)";
        return false;
    }
    if (entries.empty()) {
        why = path + ": no gates";
        return false;
    }
    return true;
}

bool SplitCsvRecord(const std::string& record, std::vector<std::string>& fields) {
    fields.clear();
    std::string field;
    bool quoted = false;
    for (size_t i = 0; i < record.size(); ++i) {
        char c = record[i];
        if (quoted) {
            if (c == '"' && i + 1 < record.size() && record[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            fields.push_back(field);
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted) return false;
    fields.push_back(field);
    return true;
}

namespace {
std::string Trim(const std::string& text) {
    size_t a = text.find_first_not_of(" \t");
    if (a == std::string::npos) return "";
    size_t b = text.find_last_not_of(" \t");
    return text.substr(a, b - a + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
}
