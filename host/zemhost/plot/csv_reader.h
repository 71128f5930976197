// A scan's CSV read record by record in one pass over the file, whatever its quoting: the
// time taken grows with the file's size alone.
#pragma once
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct CsvReader {
    FILE* file = nullptr;
    std::vector<char> buffer;
    size_t at = 0, filled = 0;
    bool atEnd = false;
    long line = 0;         // lines begun so far
    long recordLine = 0;   // where the record last read began
    std::string text;      // the record's fields, unquoted, one after another
    std::vector<size_t> ends;
    std::vector<std::string_view> fields;   // into text, valid until the next read
};

enum class CsvRead { Record, End, Unclosed, Interrupted, Failed };

bool OpenCsv(CsvReader& reader, const std::string& path);
void CloseCsv(CsvReader& reader);
// The next record into reader.fields. A field that begins with a quote may run over line ends
// (a reason written on several lines); one still open after maxQuotedLines lines is Unclosed,
// at recordLine. A quote inside an unquoted field is part of it. Ctrl-C ends the read.
CsvRead ReadCsvRecord(CsvReader& reader);

constexpr long maxQuotedLines = 200;
