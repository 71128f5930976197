// The fields of the initialization file's lines, read as the C library's scan reads them with
// the file's formats ("KEY=%ld" and "%c = %ld, %c, %c, %ld, %lu"): the same conversions, the
// same count of fields converted, a number beyond its type at the nearest end of its range (an
// unsigned one with a minus sign negated as the C library does), on every platform alike. A
// scan of the format string for every line cost more than the rest of the cold start. Inline, so
// that every reader of the file (the driver and zemhost) takes it with init_file.cpp.
#pragma once
#include <climits>

struct CrLineFields {
    char letter;
    long cr;
    char protocol;
    char format;
    long bias;
    unsigned long swap;
};

namespace linefields {
// The scan's fields, left to right; a failing one ends the line's scan.
struct Cursor {
    const char* at;
    int converted;
    bool ended;   // the line ended where a field or a literal was looked for
};

inline bool TakeLiteral(Cursor& cursor, char literal);
inline void SkipSpaces(Cursor& cursor);
inline bool TakeChar(Cursor& cursor, char* value);
inline bool TakeSigned(Cursor& cursor, long* value);
inline bool TakeUnsigned(Cursor& cursor, unsigned long* value);
inline bool TakeMagnitude(Cursor& cursor, bool* negative, unsigned long* magnitude, bool* beyond);
inline bool IsSpace(char c);
inline int Result(const Cursor& cursor);
}   // namespace linefields

// True where `line` starts with `key` and '=' directly followed by a number (spaces allowed
// between the two, as the scan allows them before a number).
inline bool ScanKeyNumber(const char* line, const char* key, long* value) {
    using namespace linefields;
    Cursor cursor{line, 0, false};
    for (const char* k = key; *k != '\0'; ++k)
        if (!TakeLiteral(cursor, *k)) return false;
    long number = 0;
    if (!TakeLiteral(cursor, '=') || !TakeSigned(cursor, &number)) return false;
    *value = number;
    return true;
}

// The fields converted, from the first on, as the scan counts them: -1 where the line ends
// before the first.
inline int ScanCrLine(const char* line, CrLineFields* fields) {
    using namespace linefields;
    Cursor cursor{line, 0, false};
    if (!TakeChar(cursor, &fields->letter)) return Result(cursor);
    SkipSpaces(cursor);
    if (!TakeLiteral(cursor, '=') || !TakeSigned(cursor, &fields->cr)) return Result(cursor);
    if (!TakeLiteral(cursor, ',')) return Result(cursor);
    SkipSpaces(cursor);
    if (!TakeChar(cursor, &fields->protocol) || !TakeLiteral(cursor, ',')) return Result(cursor);
    SkipSpaces(cursor);
    if (!TakeChar(cursor, &fields->format) || !TakeLiteral(cursor, ',') || !TakeSigned(cursor, &fields->bias))
        return Result(cursor);
    if (!TakeLiteral(cursor, ',')) return Result(cursor);
    TakeUnsigned(cursor, &fields->swap);
    return Result(cursor);
}

namespace linefields {
// A literal of the format: the line's next character, no spaces skipped.
inline bool TakeLiteral(Cursor& cursor, char literal) {
    if (*cursor.at == '\0') {
        cursor.ended = true;
        return false;
    }
    if (*cursor.at != literal) return false;
    ++cursor.at;
    return true;
}

inline void SkipSpaces(Cursor& cursor) {
    while (IsSpace(*cursor.at)) ++cursor.at;
}

// Any character, a space too.
inline bool TakeChar(Cursor& cursor, char* value) {
    if (*cursor.at == '\0') {
        cursor.ended = true;
        return false;
    }
    *value = *cursor.at++;
    ++cursor.converted;
    return true;
}

inline bool TakeSigned(Cursor& cursor, long* value) {
    bool negative = false;
    bool beyond = false;
    unsigned long magnitude = 0;
    if (!TakeMagnitude(cursor, &negative, &magnitude, &beyond)) return false;
    constexpr unsigned long largest = LONG_MAX;
    if (negative)
        *value = beyond || magnitude > largest + 1 ? LONG_MIN : static_cast<long>(0ul - magnitude);
    else
        *value = beyond || magnitude > largest ? LONG_MAX : static_cast<long>(magnitude);
    ++cursor.converted;
    return true;
}

inline bool TakeUnsigned(Cursor& cursor, unsigned long* value) {
    bool negative = false;
    bool beyond = false;
    unsigned long magnitude = 0;
    if (!TakeMagnitude(cursor, &negative, &magnitude, &beyond)) return false;
    if (beyond)
        *value = ULONG_MAX;
    else
        *value = negative ? 0ul - magnitude : magnitude;
    ++cursor.converted;
    return true;
}

// Spaces, a sign, then at least one decimal digit; `beyond` where the digits exceed an
// unsigned long.
inline bool TakeMagnitude(Cursor& cursor, bool* negative, unsigned long* magnitude, bool* beyond) {
    SkipSpaces(cursor);
    if (*cursor.at == '\0') {
        cursor.ended = true;
        return false;
    }
    if (*cursor.at == '-' || *cursor.at == '+') *negative = *cursor.at++ == '-';
    if (*cursor.at < '0' || *cursor.at > '9') return false;
    unsigned long sum = 0;
    for (; *cursor.at >= '0' && *cursor.at <= '9'; ++cursor.at) {
        const unsigned digit = static_cast<unsigned>(*cursor.at - '0');
        if (sum > (ULONG_MAX - digit) / 10) *beyond = true;
        sum = sum * 10 + digit;
    }
    *magnitude = sum;
    return true;
}

inline bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The C library's count: -1 for a line that ended before the first field was converted.
inline int Result(const Cursor& cursor) { return cursor.converted == 0 && cursor.ended ? -1 : cursor.converted; }
}   // namespace linefields
