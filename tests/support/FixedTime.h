// The local time the composition tests fix the clock to: 14:03:09 on a day of
// March 2024 (Tuesday the 5th unless a test asks for another day).
#pragma once

#include <ctime>

namespace Korvel::Test {

inline std::tm FixedLocalTime(int day = 5, int weekday = 2) {
    std::tm t{};
    t.tm_year = 124;
    t.tm_mon = 2;
    t.tm_mday = day;
    t.tm_hour = 14;
    t.tm_min = 3;
    t.tm_sec = 9;
    t.tm_wday = weekday;
    return t;
}

}  // namespace Korvel::Test
