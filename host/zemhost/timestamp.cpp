/*
 * Turns milliseconds since 1970 into UTC ISO 8601 text: whole seconds, then whole days, which
 * ConvertDaysToCivil makes a date, and the remainder as time of day.
 */
#include "host/zemhost/timestamp.h"
#include <cstdio>

namespace {
// Civil date from days since 1970-01-01 (Howard Hinnant's algorithm), so that no C library
// time function with its platform differences is needed.
void ConvertDaysToCivil(int64_t days, int64_t& year, unsigned& month, unsigned& day) {
    // Counts from 0000-03-01, so a leap day ends its year: day 0 becomes 719468, era 4, dayOfYear
    // 306, mp 10, hence January 1, 1970.
    days += 719468;
    int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    unsigned dayOfEra = static_cast<unsigned>(days - era * 146097);
    unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    unsigned mp = (5 * dayOfYear + 2) / 153;
    day = dayOfYear - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int64_t>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0);
}
}

std::string FormatIsoTimestamp(int64_t millis) {
    // Rounds down, since plain division rounds toward zero: -1 gives second -1 and ms 999, so ms
    // is never negative.
    int64_t seconds = millis >= 0 ? millis / 1000 : (millis - 999) / 1000;
    int64_t ms = millis - seconds * 1000;
    int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
    int64_t secondOfDay = seconds - days * 86400;
    int64_t year;
    unsigned month, day;
    ConvertDaysToCivil(days, year, month, day);
    char text[40];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<long long>(year), month,
                  day, static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), static_cast<int>(ms));
    return text;
}
