// Time services: the millisecond tick counter, local time, the zone bias, the host name.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

namespace Korvel::Platform {

/// Milliseconds of a monotonic clock, wrapping at 2^32 like a 32-bit tick counter.
uint32_t GetTickCount();

/// The current local time (localtime_r of the current time).
std::tm LocalTimeNow();

/// Minutes to add to local time to get UTC (-tm_gmtoff / 60): -540 in Japan,
/// 0 for UTC, 300 for US Eastern standard time.
int32_t TimeZoneBias();

/// The local host name; the empty text when the system cannot tell.
std::string HostName();

/// The 24 characters of asctime for `time` in the C locale
/// ("Wed Jun 30 21:49:08 1993"), without asctime's newline.
std::string AscTime(const std::tm& time);

/// Replacements of the clock for tests; an empty member keeps the real source.
struct ClockOverride {
    std::function<uint32_t()> tickCount{};
    std::function<std::tm()> localTime{};
    std::function<int32_t()> timeZoneBias{};
};

/// Installs `clock` for the whole process; an override with every member empty
/// restores the real clock.
void SetClockOverride(ClockOverride clock);

}  // namespace Korvel::Platform
