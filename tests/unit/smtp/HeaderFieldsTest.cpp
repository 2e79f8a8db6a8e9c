// Single header fields and envelope items: the Date line and its zone, the
// Message-Id, recipient addresses, the lines of the Header property, display
// names, xtext and the line-break test.
#include "smtp/SmtpHeaderFields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

std::tm Time(int year, int month, int day, int hour, int minute, int second, int weekday) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_wday = weekday;
    return t;
}

struct ZoneCase {
    int32_t bias;
    const char* zone;
};

class DateZone : public testing::TestWithParam<ZoneCase> {};

TEST_P(DateZone, CarriesTheOffsetWithItsMinutes) {
    EXPECT_EQ(FormatZoneOffset(GetParam().bias), GetParam().zone);
    EXPECT_EQ(FormatDateLine(Time(2024, 3, 15, 14, 3, 9, 5), GetParam().bias),
              std::string("Date: Fri, 15 Mar 2024 14:03:09") + GetParam().zone);
}

INSTANTIATE_TEST_SUITE_P(Biases, DateZone,
                         testing::Values(ZoneCase{-540, " +0900"}, ZoneCase{0, " +0000"},
                                         ZoneCase{-330, " +0530"}, ZoneCase{300, " -0500"},
                                         ZoneCase{-345, " +0545"}, ZoneCase{570, " -0930"}));

TEST(DateLine, SingleDigitDayIsBlankPadded) {
    EXPECT_EQ(FormatDateLine(Time(2024, 3, 5, 9, 0, 1, 2), -540),
              "Date: Tue,  5 Mar 2024 09:00:01 +0900");
}

TEST(MessageIdLine, MasksTheTickCountAndEndsWithABlank) {
    EXPECT_EQ(FormatMessageIdLine(Time(2024, 3, 5, 9, 0, 1, 2), 1234, "host", "example.test"),
              "Message-Id: <20240305.090001.194@host.example.test> ");
}

TEST(MessageIdLine, CutsAnOverlongHostName) {
    const std::string line =
        FormatMessageIdLine(Time(2024, 1, 1, 0, 0, 0, 1), 0, std::string(300, 'h'), "d");
    EXPECT_EQ(line, "Message-Id: <20240101.000000.000@" + std::string(256, 'h') + ".d> ");
}

TEST(RecipientAddresses, TakesTheBareAddressOfEachItem) {
    std::vector<std::string> addresses;
    AppendRecipientAddresses("a@x,Taro <taro@x>,,b@x", addresses);
    AppendRecipientAddresses(" <c@x>, d@x", addresses);
    AppendRecipientAddresses("odd>name<e@x", addresses);
    AppendRecipientAddresses("", addresses);
    EXPECT_EQ(addresses,
              (std::vector<std::string>{"a@x", "taro@x", "b@x", "c@x", " d@x", "odd>name<e@x"}));
}

TEST(RecipientAddresses, HasNoLimitOfLengthOrCount) {
    std::string joined;
    for (int i = 0; i < 400; ++i) {
        joined += "Name " + std::to_string(i) + " <" + std::string(150, 'a') + "@x>,";
    }
    std::vector<std::string> addresses;
    AppendRecipientAddresses(joined, addresses);
    ASSERT_EQ(addresses.size(), 400U);
    EXPECT_EQ(addresses.back(), std::string(150, 'a') + "@x");
}

TEST(ExtraHeaderLines, SplitsAtEveryLineEndAndDropsWhatIsNoField) {
    const auto lines = SplitExtraHeaderLines(
        "X-A: one\r\nX-B:two\rX-C: three\n\r\n.\r\nno colon\r\n"
        "\tfolded on\r\n   \r\nX-D:\r\nX-E: ");
    ASSERT_EQ(lines.size(), 6U);
    EXPECT_EQ(lines[0].name, "X-A");
    EXPECT_EQ(lines[0].value, "one");
    EXPECT_EQ(lines[1].value, "wo") << "the byte after the colon is dropped whatever it is";
    EXPECT_EQ(lines[2].name, "X-C");
    EXPECT_TRUE(lines[3].continuation);
    EXPECT_EQ(lines[3].value, "\tfolded on");
    EXPECT_EQ(lines[4].name, "X-D");
    EXPECT_EQ(lines[4].value, "");
    EXPECT_EQ(lines[5].value, "");
}

TEST(DisplayName, QuotedOnlyWhenItHoldsSpecials) {
    EXPECT_EQ(DisplayNamePhrase("Taro Yamada"), "Taro Yamada");
    EXPECT_EQ(DisplayNamePhrase("J. Smith"), "J. Smith");
    EXPECT_EQ(DisplayNamePhrase("Doe, John"), "\"Doe, John\"");
    EXPECT_EQ(DisplayNamePhrase("a\\b \"c\" <d>"), "\"a\\\\b \\\"c\\\" <d>\"");
    EXPECT_EQ(DisplayNamePhrase("\"Doe, John\""), "\"Doe, John\"");
    EXPECT_EQ(DisplayNamePhrase("\xfa\x5c, x"), "\"\xfa\x5c, x\"") << "0x5C as a trail byte";
}

TEST(XText, EncodesWhatRfc3461Reserves) {
    EXPECT_EQ(XText("QQ314159"), "QQ314159");
    EXPECT_EQ(XText("a+b=c d"), "a+2Bb+3Dc+20d");
    EXPECT_EQ(XText("\x7f\x80"), "+7F+80");
}

TEST(LineBreak, FindsCrLfAndZeroBytes) {
    EXPECT_FALSE(HoldsLineBreak("plain text"));
    EXPECT_TRUE(HoldsLineBreak("a\rb"));
    EXPECT_TRUE(HoldsLineBreak("a\nb"));
    EXPECT_TRUE(HoldsLineBreak(std::string("a\0b", 3)));
}

}  // namespace
}  // namespace Korvel
