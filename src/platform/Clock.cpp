// Time services on a monotonic clock, localtime_r, tm_gmtoff and gethostname.
#include "platform/Clock.h"

#include <unistd.h>

#include <array>
#include <atomic>
#include <climits>
#include <cstdio>
#include <mutex>
#include <utility>

namespace Korvel::Platform {
namespace {

std::mutex g_overrideMutex;
ClockOverride g_override;
/// Set while an override is installed, so the real clock is read without a lock.
std::atomic<bool> g_overridden{false};

ClockOverride CurrentOverride() {
    if (!g_overridden.load(std::memory_order_acquire)) {
        return {};
    }
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    return g_override;
}

uint32_t RealTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000U + static_cast<uint64_t>(now.tv_nsec) / 1000000U;
    return static_cast<uint32_t>(ms);
}

std::tm RealLocalTime() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace

uint32_t GetTickCount() {
    if (const auto clock = CurrentOverride(); clock.tickCount) {
        return clock.tickCount();
    }
    return RealTickCount();
}

std::tm LocalTimeNow() {
    if (const auto clock = CurrentOverride(); clock.localTime) {
        return clock.localTime();
    }
    return RealLocalTime();
}

int32_t TimeZoneBias() {
    if (const auto clock = CurrentOverride(); clock.timeZoneBias) {
        return clock.timeZoneBias();
    }
    return static_cast<int32_t>(-RealLocalTime().tm_gmtoff / 60);
}

std::string HostName() {
    std::array<char, HOST_NAME_MAX + 1> name{};
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

std::string AscTime(const std::tm& time) {
    static constexpr std::array<const char*, 7> kDays = {"Sun", "Mon", "Tue", "Wed",
                                                         "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> kMonths = {
        "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const auto pick = [](const auto& names, int index) {
        return (index >= 0 && index < static_cast<int>(names.size()))
                   ? names[static_cast<size_t>(index)]
                   : "???";
    };
    std::array<char, 64> text{};
    std::snprintf(text.data(), text.size(), "%.3s %.3s%3d %.2d:%.2d:%.2d %d",
                  pick(kDays, time.tm_wday), pick(kMonths, time.tm_mon), time.tm_mday, time.tm_hour,
                  time.tm_min, time.tm_sec, 1900 + time.tm_year);
    return text.data();
}

void SetClockOverride(ClockOverride clock) {
    const std::lock_guard<std::mutex> lock(g_overrideMutex);
    g_overridden.store(clock.tickCount || clock.localTime || clock.timeZoneBias,
                       std::memory_order_release);
    g_override = std::move(clock);
}

}  // namespace Korvel::Platform
