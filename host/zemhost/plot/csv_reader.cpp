/*
 * Splits a CSV file into records with a state machine that takes one character at a time from a
 * large buffer, so a record may run across refills. OpenCsv has to succeed before ReadCsvRecord is
 * called, and CloseCsv ends the use. The unquoted text of a record gathers in one string beside
 * the offsets where its fields end, and the views handed to the caller are cut from it once the
 * record is complete. Buffer position and line count stay in the CsvReader from call to call.
 */
#include "host/zemhost/plot/csv_reader.h"
#include "host/zemhost/platform/interrupt_flag.h"

namespace {
constexpr size_t chunkBytes = 1 << 20;
constexpr long linesBetweenInterruptChecks = 4096;

bool FillBuffer(CsvReader& reader);
}

bool OpenCsv(CsvReader& reader, const std::string& path) {
    reader.file = std::fopen(path.c_str(), "rb");
    reader.buffer.resize(chunkBytes);
    return reader.file != nullptr;
}

void CloseCsv(CsvReader& reader) {
    if (reader.file) std::fclose(reader.file);
    reader.file = nullptr;
}

CsvRead ReadCsvRecord(CsvReader& reader) {
    enum { FieldStart, Plain, Quoted, QuoteInQuoted } state = FieldStart;
    reader.text.clear();
    reader.ends.clear();
    reader.fields.clear();
    bool any = false;
    long quotedLines = 0;
    for (;;) {
        // What running out of input means depends on the state: an open quote is Unclosed, a last
        // record without a line end is still returned, and End comes when no character of a record
        // was read.
        if (reader.at == reader.filled && !FillBuffer(reader)) {
            if (std::ferror(reader.file)) return CsvRead::Failed;
            if (state == Quoted) return CsvRead::Unclosed;
            if (!any) return CsvRead::End;
            break;
        }
        if (!any) {
            any = true;
            ++reader.line;
            reader.recordLine = reader.line;
            if (reader.line % linesBetweenInterruptChecks == 0 && WasInterrupted()) return CsvRead::Interrupted;
        }
        char c = reader.buffer[reader.at++];
        if (state == Quoted) {
            if (c == '"') {
                state = QuoteInQuoted;
            } else {
                if (c == '\n') {
                    ++reader.line;
                    if (++quotedLines > maxQuotedLines) return CsvRead::Unclosed;
                    if (reader.line % linesBetweenInterruptChecks == 0 && WasInterrupted()) return CsvRead::Interrupted;
                }
                reader.text += c;
            }
            continue;
        }
        // A quote inside quotes is judged by the next character: "a""b" yields a"b.
        if (state == QuoteInQuoted) {
            if (c == '"') {
                reader.text += '"';
                state = Quoted;
                continue;
            }
            state = Plain;   // the field's closing quote; what follows it stays in the field
        }
        if (c == '\n') break;
        if (c == ',') {
            reader.ends.push_back(reader.text.size());
            state = FieldStart;
        } else if (c == '"' && state == FieldStart) {
            state = Quoted;
        } else if (c != '\r') {
            reader.text += c;
            state = Plain;
        }
    }
    reader.ends.push_back(reader.text.size());
    // The views are made last because the text may move in memory while it grows. For a,bc the
    // ends are 1 and 3.
    size_t begin = 0;
    for (size_t end : reader.ends) {
        reader.fields.emplace_back(reader.text.data() + begin, end - begin);
        begin = end;
    }
    return CsvRead::Record;
}

namespace {
bool FillBuffer(CsvReader& reader) {
    if (reader.atEnd || !reader.file) return false;
    reader.filled = std::fread(reader.buffer.data(), 1, reader.buffer.size(), reader.file);
    reader.at = 0;
    if (reader.filled == 0) reader.atEnd = true;
    return reader.filled > 0;
}
}
