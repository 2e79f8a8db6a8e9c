// The composed header on the wire: a whole Japanese message byte for byte, the
// Date line and its zone, Message-Id, From with and without a Japanese display
// name, folding of a long encoded Subject within 75 columns, and the lines of the
// Header property.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

const std::string kEsc = "\x1b";

class ComposeTest : public SendTest {
  protected:
    /// Sends the message and returns its DATA lines ("" when the dialogue failed).
    std::string SendAndCapture() { return SendAndCapture(AcceptedMessage()); }
    std::string SendAndCapture(Script script) {
        ScriptedServer server{std::move(script)};
        EXPECT_EQ(ConnectSendQuit(server), 0);
        return server.Finish() ? server.capture("data") : std::string();
    }
};

TEST_F(ComposeTest, WholeJapaneseMessageByteForByte) {
    FixClock(-540);
    smtp.SetIncludeMessageId(true);
    smtp.SetIncludeDate(true);
    smtp.SetCc(std::vector<std::string>{"jiro@example.test"});
    smtp.SetSubject("会議の件");
    smtp.SetFromName("山田太郎");
    smtp.SetHeader("X-Mailer: Korvel");
    smtp.SetDocInput("明日の会議は十時からです。\r\nよろしく。");
    const Script script = Dialogue(kHeloOpening)
                              .Dialogue(
                                  "C: MAIL FROM:<taro@example.test>\nS: 250 ok\n"
                                  "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n"
                                  "C: RCPT TO:<jiro@example.test>\nS: 250 ok\n"
                                  "C: DATA\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close();
    EXPECT_EQ(SendAndCapture(script), "Message-Id: <20240305.140309.194@" + Platform::HostName() +
                                          ".client.example> \r\n"
                                          "Date: Tue,  5 Mar 2024 14:03:09 +0900\r\n"
                                          "To: hanako@example.test\r\n"
                                          "Cc: jiro@example.test\r\n"
                                          "Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?=\r\n"
                                          "From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=\r\n"
                                          " <taro@example.test>\r\n"
                                          "X-Mailer: Korvel\r\n"
                                          "Mime-Version: 1.0\r\n"
                                          "Content-Type: text/plain; Charset=ISO-2022-JP\r\n"
                                          "Content-Transfer-Encoding: 7bit\r\n"
                                          "\r\n" +
                                          kEsc + "$BL@F|$N2q5D$O==;~$+$i$G$9!#" + kEsc + "(B\r\n" +
                                          kEsc + "$B$h$m$7$/!#" + kEsc + "(B\r\n");
}

struct DateCase {
    const char* label;
    int32_t bias;
    int day;
    int weekday;
    const char* line;
};

class DateLine : public ComposeTest, public testing::WithParamInterface<DateCase> {};

TEST_P(DateLine, CarriesTheZoneWithItsMinutes) {
    FixClock(GetParam().bias, GetParam().day, GetParam().weekday);
    smtp.SetIncludeDate(true);
    const auto header = HeaderLines(SendAndCapture());
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header[0], GetParam().line);
}

INSTANTIATE_TEST_SUITE_P(
    Zones, DateLine,
    testing::Values(DateCase{"Japan", -540, 5, 2, "Date: Tue,  5 Mar 2024 14:03:09 +0900"},
                    DateCase{"Utc", 0, 5, 2, "Date: Tue,  5 Mar 2024 14:03:09 +0000"},
                    DateCase{"India", -330, 15, 5, "Date: Fri, 15 Mar 2024 14:03:09 +0530"},
                    DateCase{"NewYork", 300, 15, 5, "Date: Fri, 15 Mar 2024 14:03:09 -0500"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ComposeTest, MessageIdEndsWithABlankAndMasksTheTickCount) {
    FixClock(-540);
    smtp.SetIncludeMessageId(true);
    const auto header = HeaderLines(SendAndCapture());
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header[0],
              "Message-Id: <20240305.140309.194@" + Platform::HostName() + ".client.example> ");
}

struct FromCase {
    const char* label;
    std::optional<std::string> name;
    std::vector<std::string> lines;  // the header after the To line
};

class FromLine : public ComposeTest, public testing::WithParamInterface<FromCase> {};

TEST_P(FromLine, ShowsTheDisplayName) {
    smtp.SetFromName(GetParam().name);
    auto header = HeaderLines(SendAndCapture());
    ASSERT_FALSE(header.empty());
    header.erase(header.begin());
    EXPECT_EQ(header, GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Names, FromLine,
    testing::Values(
        FromCase{"None", std::nullopt, {}},
        FromCase{"Ascii", "Taro Yamada", {"From: Taro Yamada <taro@example.test>"}},
        FromCase{"WithComma", "Yamada, Taro", {"From: \"Yamada, Taro\" <taro@example.test>"}},
        FromCase{"Japanese",
                 "山田太郎",
                 {"From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=", " <taro@example.test>",
                  "Mime-Version: 1.0", "Content-Type: text/plain; Charset=US-ASCII",
                  "Content-Transfer-Encoding: 7bit"}}),
    [](const auto& info) { return std::string(info.param.label); });

/// The Shift-JIS text of the encoded words of header lines, decoded and joined.
std::string DecodeWords(const std::vector<std::string>& lines) {
    std::string decoded;
    for (const std::string& line : lines) {
        const size_t open = line.find("=?ISO-2022-JP?B?");
        const size_t close = line.find("?=", open + 16);
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        std::string base64 = line.substr(open + 16, close - open - 16);
        std::string jis(base64.size() + 4, '\0');
        CUtil::DecodeBase64(base64.data(), jis.data());
        std::string sjis(jis.size() + 1, '\0');
        sjis.resize(static_cast<size_t>(CUtil::lConvJIStoSJIS(jis.c_str(), sjis.data())));
        decoded += sjis;
    }
    return decoded;
}

TEST_F(ComposeTest, LongJapaneseSubjectFoldsWithinSeventyFiveColumns) {
    const std::string subject =
        "長い件名のテストです。日本語の件名が長くなると複数の行に折り返されるはずです。"
        "さらに続きます。";
    smtp.SetSubject(subject);
    const auto header = HeaderLines(SendAndCapture());
    std::vector<std::string> subjectLines;
    for (size_t i = 1; i < header.size() && (subjectLines.empty() || header[i][0] == ' '); ++i) {
        subjectLines.push_back(header[i]);
    }
    ASSERT_GE(subjectLines.size(), 3U);
    EXPECT_EQ(subjectLines[0].rfind("Subject: =?ISO-2022-JP?B?", 0), 0U);
    for (const std::string& line : subjectLines) {
        EXPECT_LE(line.size(), 75U) << line;
        EXPECT_EQ(line.find("?=") + 2, line.size()) << "one word per line: " << line;
    }
    EXPECT_EQ(DecodeWords(subjectLines), Platform::Utf8ToCp932(subject));
}

TEST_F(ComposeTest, JapaneseSubjectMakesAnAsciiMessageMime) {
    smtp.SetSubject("テスト");
    const auto header = HeaderLines(SendAndCapture());
    EXPECT_EQ(header, (std::vector<std::string>{
                          "To: hanako@example.test", "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=",
                          "Mime-Version: 1.0", "Content-Type: text/plain; Charset=US-ASCII",
                          "Content-Transfer-Encoding: 7bit"}));
}

TEST_F(ComposeTest, HeaderPropertyLinesKeepTheirMeaning) {
    smtp.SetHeader(
        "X-One: first\r\nX-Two:second\nX-Three: 日本\r\n\r\nnot a field\r\n\tcontinued\rX-Four: 4");
    auto header = HeaderLines(SendAndCapture());
    ASSERT_FALSE(header.empty());
    header.erase(header.begin());
    EXPECT_EQ(header, (std::vector<std::string>{
                          "X-One: first", "X-Two: econd",
                          "X-Three: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=", "\tcontinued", "X-Four: 4",
                          "Mime-Version: 1.0", "Content-Type: text/plain; Charset=US-ASCII",
                          "Content-Transfer-Encoding: 7bit"}));
}

TEST_F(ComposeTest, JapaneseDisplayNamesInToAreEncoded) {
    smtp.SetTo(std::vector<std::string>{"日本 <hanako@example.test>"});
    const auto header = HeaderLines(SendAndCapture());
    ASSERT_FALSE(header.empty());
    EXPECT_EQ(header[0], "To: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= <hanako@example.test>");
}

}  // namespace
}  // namespace Korvel::Test
