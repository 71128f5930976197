// The per-instance initialization file "RARUR%02d.INT": the card number, the two options for
// all stations and the comm-ref letters. Any failing line ends the reading in the defaults.
#include "config/init_file.h"

#include <climits>
#include <cstdio>

#include "codes.h"
#include "config/line_fields.h"
#include "host_log.h"
#include "instance_area.h"
#include "platform/regular_file.h"

namespace {
constexpr int lineCharacters = 29;   // a longer line is taken in pieces of this many
constexpr int lineLimit = 200;       // the reading ends after the first CR line above it
constexpr int namedFileBytes = 3000; // the size the message for an empty file names
constexpr int largestCard = 3;
constexpr long lowestCr = 1;
constexpr long highestCr = 99;
constexpr int requiredCrLineFields = 5;
// DOS editors end a file with Ctrl-Z; nothing after it belongs to the file.
constexpr int endOfFileMark = 0x1A;

// Read straight from the file in blocks of this many: a whole file of 200 lines in one read
// (and one more that finds its end), without a stream's own buffer and its calls.
constexpr int readBytes = 4096;
// A UTF-8 byte-order mark that an editor put at the very start is no part of the first line.
constexpr unsigned char byteOrderMark[3] = {0xEF, 0xBB, 0xBF};

// The file in blocks rather than a library call for each character.
struct LineReader {
    int file;
    char line[lineCharacters + 1];
    int taken;   // lines taken so far; the last one taken is numbered so
    bool ended;  // a Ctrl-Z was met
    bool drained;  // a read found the end of the file: no further read is made
    int position;
    int filled;
    unsigned char block[readBytes];
};

// Numbers are scanned as long: an int conversion of a number beyond its range is undefined
// and, on 64 bits, wraps CARD=4294967296 to the valid card 0 or a CR of 4294967297 to CR 1.
using CrLine = CrLineFields;

bool ReadLines(LineReader& reader, const char* fileName, InstanceArea* area);
bool ReadCardLine(const char* line, InstanceArea* area);
bool ReadSwapLine(const char* line, InstanceArea* area);
bool ReadConvertLine(const char* line, InstanceArea* area);
bool ReadCrLines(LineReader& reader, const char* fileName, InstanceArea* area);
bool CrLineValid(const CrLine& fields);
int ShownNumber(long number);
void StoreCrLine(const CrLine& fields, InstanceArea* area);
bool TakeLine(LineReader& reader);
bool IsPlainByte(int c);
int TakePlainRun(LineReader& reader, char* to, int room);
int PeekByte(LineReader& reader);
void SkipByteOrderMark(LineReader& reader);
void ClearTables(InstanceArea* area);
void ApplyDefaults(InstanceArea* area);
}

void ReadInitFile(InstanceArea* area, int32_t instance) {
    ClearTables(area);
    char fileName[32];
    std::snprintf(fileName, sizeof fileName, "RARUR%02d.INT", static_cast<int>(instance));
    err(logLevelError, "RARUR> Opening init file %s", fileName);

    bool read = false;
    int linesTaken = 0;
    // A FIFO or a device under the name counts as no file: reading one could wait for ever.
    const int file = OpenRegularFileDescriptor(fileName);
    if (file < 0) {
        err(logLevelError, "RARUR> File %s not found.", fileName);
    } else {
        err(logLevelError, "RARUR> Init file %s opened", fileName);
        LineReader reader{file, {}, 0, false, false, 0, 0, {}};
        SkipByteOrderMark(reader);
        read = ReadLines(reader, fileName, area);
        linesTaken = reader.taken;
        CloseRegularFile(file);
    }
    if (read) {
        err(logLevelError, "RARUR> Init file %s read without errors (%d lines).\n", fileName, linesTaken);
    } else {
        err(logLevelError, "RARUR> Starting with defaults (CA00,7,A(1),B(2),C(3)");
        ApplyDefaults(area);
    }
}

int IsProtocolChar(char c) {
    return c == protocolFms || c == protocolFdl;
}

int IsFormatChar(char c) {
    return c == formatPlain || c == formatPhilips || c == formatSiemens;
}

namespace {
// False when a line failed; the defaults then apply on top of what the earlier lines stored.
bool ReadLines(LineReader& reader, const char* fileName, InstanceArea* area) {
    if (!TakeLine(reader)) {
        err(logLevelError, "RARUR> ERROR: Size of %s exeeds %d Bytes", fileName, namedFileBytes);
        return false;
    }
    if (!ReadCardLine(reader.line, area)) {
        err(logLevelError, "RARUR> ERROR in Line 1.");
        return false;
    }
    // The end of the file inside the header is not looked for: the line in hand stays the
    // previous one and is read again as the next header line, and a CARD or SWAP line then
    // fails as a CR line, while a file ending in its CONVERT line is read without errors.
    TakeLine(reader);
    if (ReadSwapLine(reader.line, area)) TakeLine(reader);
    if (ReadConvertLine(reader.line, area) && !TakeLine(reader)) return true;
    return ReadCrLines(reader, fileName, area);
}

bool ReadCardLine(const char* line, InstanceArea* area) {
    long card = 0;
    if (!ScanKeyNumber(line, "CARD", &card) || card < 0 || card > largestCard) return false;
    area->cardNumber = static_cast<uint8_t>(card);
    err(logLevelError, "RARUR> Detected initalization for card %d", static_cast<int>(card));
    return true;
}

bool ReadSwapLine(const char* line, InstanceArea* area) {
    long swap = 0;
    area->swapAll = 0;
    const bool swapLine = ScanKeyNumber(line, "SWAP", &swap);
    if (swapLine) area->swapAll = static_cast<uint8_t>(swap);
    if (area->swapAll == 1) {
        err(logLevelError, "RARUR> Integer/long integer will be swapped.");
    } else if (swapLine) {
        err(logLevelError, "RARUR> Integer/long integer will NOT be swapped.");
    } else {
        err(logLevelError, "RARUR> No SWAP=X in INT file. Integer/long integer will be swapped.");
        area->swapAll = 1;
    }
    return swapLine;
}

bool ReadConvertLine(const char* line, InstanceArea* area) {
    long convert = 0;
    area->convertSiemens = 0;
    const bool convertLine = ScanKeyNumber(line, "CONVERT", &convert);
    if (convertLine) area->convertSiemens = static_cast<uint8_t>(convert);
    if (area->convertSiemens == 1) {
        err(logLevelError, "RARUR> Floating points values will be ..\n");
        err(logLevelError, "RARUR> .. converted from / to Siemens values\n");
        return convertLine;
    }
    if (!convertLine) err(logLevelError, "RARUR> No CONVERT=X in INT file.\n");
    err(logLevelError, "RARUR> Floating points values will NOT\n");
    err(logLevelError, "RARUR> Be converted from / to Siemens values\n");
    return convertLine;
}

// Starts with the line in hand; false when a line failed.
bool ReadCrLines(LineReader& reader, const char* fileName, InstanceArea* area) {
    for (;;) {
        const int lineNumber = reader.taken;
        err(logLevelError, "RARUR> %s", reader.line);
        CrLine fields{};
        const int converted = ScanCrLine(reader.line, &fields);
        bool failed = true;
        if (converted < requiredCrLineFields) {
            // An empty last line ends the file; one with a further line after it is an error.
            if (reader.line[0] == '\n' && !TakeLine(reader)) return true;
            err(logLevelError, "RARUR> ERROR in File %s in Line %d.(arg cnt)", fileName, lineNumber);
        } else if (!CrLineValid(fields)) {
            err(logLevelError, "RARUR> ERROR in File %s in Line %d. (%d) rc=%d", fileName, lineNumber,
                ShownNumber(fields.cr), converted);
        } else if (static_cast<unsigned char>(fields.letter) >= tableSize) {
            // Code 255 has no entry in the tables by letter: storing it would write past them.
            err(logLevelError, "RARUR> ERROR in File %s in Line %d. (letter code %d not allowed)", fileName,
                lineNumber, static_cast<int>(static_cast<unsigned char>(fields.letter)));
        } else {
            StoreCrLine(fields, area);
            failed = false;
        }
        if (lineNumber > lineLimit) {
            err(logLevelError, "RARUR> Init file holds too many lines");
            return !failed;
        }
        if (failed) return false;
        if (!TakeLine(reader)) return true;
    }
}

bool CrLineValid(const CrLine& fields) {
    return fields.cr >= lowestCr && fields.cr <= highestCr && IsProtocolChar(fields.protocol) &&
           IsFormatChar(fields.format) && fields.swap <= 1;
}

// A number beyond int is shown at the nearest end of its range rather than wrapped into
// what could look like a valid CR.
int ShownNumber(long number) {
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// Letters index their tables by their unsigned code: one of 128 or above is an entry like any
// other, never a negative index.
void StoreCrLine(const CrLine& fields, InstanceArea* area) {
    const unsigned letter = static_cast<unsigned char>(fields.letter);
    const unsigned cr = static_cast<unsigned>(fields.cr);
    area->crByLetter[letter] = static_cast<uint8_t>(cr);
    area->biasByLetter[letter] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<unsigned long>(fields.bias)));
    area->letterByCr[cr] = fields.letter;
    area->protocolByCr[cr] = fields.protocol;
    area->formatByCr[cr] = fields.format;
    area->swapByCr[cr] = static_cast<uint8_t>(fields.swap);
}

// Takes at most 29 characters, up to and including a line end. The file is read as bytes on
// every platform and this is the one place where CR LF becomes LF, so that one file gives one
// configuration everywhere (text mode on Windows would turn CR LF into LF once more and keep
// CR CR LF from counting its first CR). At the end of the file the buffer keeps the previous line.
bool TakeLine(LineReader& reader) {
    int count = 0;
    while (count < lineCharacters && !reader.ended) {
        int c = PeekByte(reader);
        if (c == EOF) break;
        // The bytes that need no judgement are copied as one run from the block in hand.
        if (IsPlainByte(c)) {
            count += TakePlainRun(reader, reader.line + count, lineCharacters - count);
            continue;
        }
        ++reader.position;
        if (c == endOfFileMark) {
            reader.ended = true;
            break;
        }
        if (c == '\r' && PeekByte(reader) == '\n') {
            c = '\n';
            ++reader.position;
        }
        reader.line[count++] = static_cast<char>(c);
        if (c == '\n') break;
    }
    if (count == 0) return false;
    reader.line[count] = '\0';
    ++reader.taken;
    return true;
}

bool IsPlainByte(int c) {
    return c != '\n' && c != '\r' && c != endOfFileMark;
}

// At most `room` bytes from the block in hand, up to the first that is not plain; at least one.
int TakePlainRun(LineReader& reader, char* to, int room) {
    const int available = reader.filled - reader.position;
    const int limit = room < available ? room : available;
    const unsigned char* from = reader.block + reader.position;
    int taken = 0;
    while (taken < limit && IsPlainByte(from[taken])) {
        to[taken] = static_cast<char>(from[taken]);
        ++taken;
    }
    reader.position += taken;
    return taken;
}

// The next byte without taking it, EOF at the end of the file.
int PeekByte(LineReader& reader) {
    if (reader.position == reader.filled) {
        if (reader.drained) return EOF;
        reader.position = 0;
        // An error reads as the end of the file, as it did through a stream.
        const int got = ReadRegularFile(reader.file, reader.block, sizeof reader.block);
        reader.filled = got > 0 ? got : 0;
        if (reader.filled == 0) {
            reader.drained = true;
            return EOF;
        }
    }
    return reader.block[reader.position];
}

// The first block starts at the file's first byte.
void SkipByteOrderMark(LineReader& reader) {
    if (PeekByte(reader) == EOF || reader.filled < static_cast<int>(sizeof byteOrderMark)) return;
    for (unsigned i = 0; i < sizeof byteOrderMark; ++i)
        if (reader.block[i] != byteOrderMark[i]) return;
    reader.position = sizeof byteOrderMark;
}

void ClearTables(InstanceArea* area) {
    for (int i = 0; i < tableSize; ++i) {
        area->crByLetter[i] = undefinedEntry;
        area->letterByCr[i] = static_cast<char>(undefinedEntry);
        area->protocolByCr[i] = static_cast<char>(undefinedEntry);
        area->formatByCr[i] = static_cast<char>(undefinedEntry);
        area->biasByLetter[i] = 0;
        area->swapByCr[i] = 0;
    }
    area->cardNumber = 0;
}

// Letters A, B and C on CRs 1 to 3, FMS, plain format; nothing else is touched but swapAll.
void ApplyDefaults(InstanceArea* area) {
    for (unsigned k = 0; k < 3; ++k) {
        const unsigned char letter = static_cast<unsigned char>('A' + k);
        const unsigned cr = k + 1;
        area->crByLetter[letter] = static_cast<uint8_t>(cr);
        area->letterByCr[cr] = static_cast<char>(letter);
        area->protocolByCr[cr] = protocolFms;
        area->formatByCr[cr] = formatPlain;
    }
    area->swapAll = 0;
}
}
