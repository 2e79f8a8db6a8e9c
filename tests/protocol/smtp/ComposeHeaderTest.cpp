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
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"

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
        // Every message has a From line (RFC 5322 section 3.6): the address alone.
        FromCase{"None", std::nullopt, {"From: taro@example.test"}},
        FromCase{"Ascii", "Taro Yamada", {"From: Taro Yamada <taro@example.test>"}},
        FromCase{"WithComma", "Yamada, Taro", {"From: \"Yamada, Taro\" <taro@example.test>"}},
        FromCase{
            "OneQuotedString", "\"Yamada, Taro\"", {"From: \"Yamada, Taro\" <taro@example.test>"}},
        // Quotes that do not make one quoted-string never let the name add a mailbox.
        FromCase{"QuotesAroundAMailbox",
                 "\"Bank\" <security@bank.example>, \"x\"",
                 {"From: \"\\\"Bank\\\" <security@bank.example>, \\\"x\\\"\" <taro@example.test>"}},
        FromCase{"EscapedClosingQuote", "\"a\\\"", {"From: \"\\\"a\\\\\\\"\" <taro@example.test>"}},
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

TEST_F(ComposeTest, LongJapaneseSubjectFoldsWithinSeventySixColumns) {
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
        EXPECT_LE(line.size(), 76U) << line;
        EXPECT_EQ(line.find("?=") + 2, line.size()) << "one word per line: " << line;
    }
    EXPECT_EQ(DecodeWords(subjectLines), Platform::Utf8ToCp932(subject));
}

TEST_F(ComposeTest, JapaneseSubjectMakesAnAsciiMessageMime) {
    smtp.SetSubject("テスト");
    const auto header = HeaderLines(SendAndCapture());
    EXPECT_EQ(header, (std::vector<std::string>{
                          "To: hanako@example.test",
                          "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "From: taro@example.test",
                          "Mime-Version: 1.0", "Content-Type: text/plain; Charset=US-ASCII",
                          "Content-Transfer-Encoding: 7bit"}));
}

TEST_F(ComposeTest, HeaderPropertyLinesKeepTheirMeaning) {
    smtp.SetHeader(
        "X-One: first\r\nX-Two:second\nX-Three: 日本\r\n\r\nnot a field\r\n\tcontinued\rX-Four: 4");
    auto header = HeaderLines(SendAndCapture());
    ASSERT_GE(header.size(), 2U);
    header.erase(header.begin(), header.begin() + 2);  // To and From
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

/// The header lines that belong to the field starting with `name`: its first line
/// and the continuation lines after it.
std::vector<std::string> FieldLines(const std::vector<std::string>& header, std::string_view name) {
    std::vector<std::string> lines;
    for (const std::string& line : header) {
        if (line.rfind(name, 0) == 0) {
            lines.push_back(line);
        } else if (!lines.empty() && (line[0] == ' ' || line[0] == '\t')) {
            lines.push_back(line);
        } else if (!lines.empty()) {
            break;
        }
    }
    return lines;
}

struct SubjectCase {
    const char* label;
    std::string subject;  // UTF-8
    std::vector<std::string> lines;
};

class SubjectWords : public ComposeTest, public testing::WithParamInterface<SubjectCase> {};

TEST_P(SubjectWords, CarryEveryBlankAndStandApartFromText) {
    smtp.SetSubject(GetParam().subject);
    EXPECT_EQ(FieldLines(HeaderLines(SendAndCapture()), "Subject: "), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(
    Subjects, SubjectWords,
    testing::Values(
        // The blank between two Japanese words is inside the word, not folding
        // white space that readers drop (RFC 2047 section 6.2).
        SubjectCase{"BlankInsideTheWord",
                    "会議の件 カタカナ",
                    {"Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEIgGyRCJSslPyUrJUobKEI=?="}},
        // A digit between Japanese characters stays in their word: no blank added.
        SubjectCase{"DigitInsideTheWord",
                    "添付2件",
                    {"Subject: =?ISO-2022-JP?B?GyRCRTpJVRsoQjIbJEI3bxsoQg==?="}},
        // Letters glued to Japanese text are encoded with it (RFC 2047 section 5).
        SubjectCase{
            "GluedLetters", "HTML資料", {"Subject: =?ISO-2022-JP?B?SFRNTBskQjtxTkEbKEI=?="}},
        // Ordinary words stay ordinary, a blank away from the encoded ones.
        SubjectCase{"PlainWordsBeside",
                    "Re: 見積もり (第2版)",
                    {"Subject: Re: =?ISO-2022-JP?B?GyRCOCtAUSRiJGobKEIgKBskQkJoGyhCMhskQkhHGyhC?=",
                     " =?ISO-2022-JP?B?KQ==?="}},
        SubjectCase{"BlanksBetweenMixedTokens",
                    "予定 10時から 第二会議室",
                    {"Subject: =?ISO-2022-JP?B?GyRCTT1EahsoQiAxMBskQjt+JCskaRsoQiAbJEJCaEZzGyhC?=",
                     " =?ISO-2022-JP?B?GyRCMnE1RDw8GyhC?="}},
        // Plain text folds at a blank only, and only to stay within 998 bytes.
        SubjectCase{"LongPlainSubjectFoldsAtABlank",
                    std::string(600, 'a') + " " + std::string(600, 'b'),
                    {"Subject: " + std::string(600, 'a'), " " + std::string(600, 'b')}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(ComposeTest, AddressListsFoldBetweenAddressesWithin998Bytes) {
    std::vector<std::string> to;
    for (int i = 0; i < 3000; ++i) {
        to.push_back("user" + std::to_string(i) + "@example.test");
    }
    smtp.SetTo(to);
    // The composed header itself: a script of 3000 RCPT TO would only repeat the
    // recipient tests.
    const CString header = engine().MakeHeaderToAdd();
    std::vector<std::string> all;
    int offset = 0;
    for (std::string_view line = NextListLine(header, offset); !line.empty();
         line = NextListLine(header, offset)) {
        all.emplace_back(line);
    }
    const auto lines = FieldLines(all, "To: ");
    ASSERT_GT(lines.size(), 50U);
    std::string unfolded;
    for (const std::string& line : lines) {
        EXPECT_LE(line.size(), 998U);
        unfolded += line;
    }
    // Unfolding gives the list back, a blank after some commas.
    std::string joined = "To: ";
    for (size_t i = 0; i < to.size(); ++i) {
        joined += (i == 0 ? "" : ",") + to[i];
    }
    std::string withoutFolds = unfolded;
    std::erase(withoutFolds, ' ');
    EXPECT_EQ(withoutFolds, std::string("To:") + joined.substr(4));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i].back(), ',') << "a fold falls after a comma";
    }
}

}  // namespace
}  // namespace Korvel::Test
