#include "host/zemhost/output/timestamp.h"
#include <chrono>
#include <cstdio>

// The date from the standard calendar, so that no C library time function with its platform
// differences is needed.
std::string FormatIsoTimestamp(int64_t millis) {
    using namespace std::chrono;
    const sys_time<milliseconds> at{milliseconds{millis}};
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const int64_t msOfDay = (at - day).count();
    const int64_t secondOfDay = msOfDay / 1000;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(secondOfDay / 3600), static_cast<int>(secondOfDay / 60 % 60),
                  static_cast<int>(secondOfDay % 60), static_cast<int>(msOfDay % 1000));
    return text;
}
