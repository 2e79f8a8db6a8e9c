#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

namespace Korvel::Platform {
namespace {

TEST(Clock, TickCountCountsMilliseconds) {
    const uint32_t before = GetTickCount();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const uint32_t elapsed = GetTickCount() - before;
    EXPECT_GE(elapsed, 50U);
    EXPECT_LT(elapsed, 5000U);
}

/// Sets TZ for the test and restores it afterwards.
class TimeZone : public testing::Test {
  protected:
    void SetUp() override {
        const char* old = std::getenv("TZ");
        m_hadZone = old != nullptr;
        m_oldZone = old != nullptr ? old : "";
    }
    void TearDown() override {
        if (m_hadZone) {
            setenv("TZ", m_oldZone.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }
    static void Use(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

  private:
    bool m_hadZone = false;
    std::string m_oldZone;
};

TEST_F(TimeZone, BiasIsMinutesFromLocalToUtc) {
    struct {
        const char* zone;
        int32_t bias;
    } const cases[] = {{"UTC0", 0}, {"JST-9", -540}, {"EST5", 300}, {"IST-5:30", -330}};
    for (const auto& c : cases) {
        Use(c.zone);
        EXPECT_EQ(TimeZoneBias(), c.bias) << c.zone;
    }
}

TEST_F(TimeZone, LocalTimeFollowsTheZone) {
    Use("UTC0");
    const std::tm utc = LocalTimeNow();
    Use("JST-9");
    const std::tm japan = LocalTimeNow();
    // Nine hours ahead, unless the minute turned between the two readings.
    if (utc.tm_min == japan.tm_min) {
        EXPECT_EQ((utc.tm_hour + 9) % 24, japan.tm_hour);
    }
}

TEST(Clock, AscTimeHasTheCLocaleForm) {
    std::tm time{};
    time.tm_year = 93;
    time.tm_mon = 5;
    time.tm_mday = 3;
    time.tm_hour = 21;
    time.tm_min = 4;
    time.tm_sec = 8;
    time.tm_wday = 4;
    EXPECT_EQ(AscTime(time), "Thu Jun  3 21:04:08 1993");
    time.tm_mday = 30;
    time.tm_wday = 3;
    EXPECT_EQ(AscTime(time), "Wed Jun 30 21:04:08 1993");
}

TEST(Clock, HostNameIsTheSystemName) {
    EXPECT_FALSE(HostName().empty());
}

TEST(Clock, OverrideReplacesAndRestores) {
    std::tm fixed{};
    fixed.tm_hour = 14;
    SetClockOverride({.tickCount = [] { return 4242U; },
                      .localTime = [fixed] { return fixed; },
                      .timeZoneBias = [] { return -540; }});
    EXPECT_EQ(GetTickCount(), 4242U);
    EXPECT_EQ(LocalTimeNow().tm_hour, 14);
    EXPECT_EQ(TimeZoneBias(), -540);
    SetClockOverride({});
    EXPECT_NE(GetTickCount(), 4242U);
}

}  // namespace
}  // namespace Korvel::Platform
