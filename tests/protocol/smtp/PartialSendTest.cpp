// Partial sending against scripted servers: the number of fragments and their
// headers, the shared id, where the content is cut (after the line that passes
// 48032 bytes in the body, at 48032 in part data), fragments that join into the
// message, every announced fragment sent, and a failure in a later fragment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "protocol/smtp/PartsFixture.h"

namespace Korvel::Test {
namespace {

const std::string kPartialId = "id=\"MessagePartial240305140309@client.example\"";
/// The enclosed header carries the Subject (without the fragment suffix), which a
/// reader joining the fragments takes from here (RFC 2046 section 5.2.2.1).
const std::string kInnerTextHeader =
    "Subject: Report\r\n"
    "Mime-Version: 1.0\r\n"
    "Content-Type: text/plain; Charset=US-ASCII\r\n"
    "Content-Transfer-Encoding: 7bit\r\n"
    "\r\n";
/// The count the inner text header adds: its lines, each with a zero byte, and
/// the closing zero byte.
constexpr int kInnerTextHeaderCount = 16 + 18 + 43 + 32 + 1;

/// `count` transactions on one connection, fragment k captured in slot "k".
Script Fragments(int count) {
    Script script = Dialogue(kHeloOpening);
    for (int k = 1; k <= count; ++k) {
        script.Dialogue(kEnvelope).CaptureData(std::to_string(k)).Dialogue("S: 250 2.0.0 Ok");
    }
    return script.Dialogue("C: QUIT\nS: 221 Bye").Close();
}

/// `count` lines of `length` letters, each ending in CR LF.
std::string Lines(int count, size_t length, char letter = 'x') {
    std::string text;
    for (int i = 0; i < count; ++i) {
        text += std::string(length, letter) + "\r\n";
    }
    return text;
}

class PartialSend : public PartsTest {
  protected:
    PartialSend() {
        smtp.SetMessagePartial(tkMsgPartial);
        smtp.SetSubject("Report");
    }

    /// Connects, sends, quits; the DATA of each fragment, or nothing when the
    /// dialogue went wrong.
    std::vector<std::string> SendInFragments(int expected, int16_t expectedStatus = 0) {
        ScriptedServer server{Fragments(expected)};
        if (!ConnectTo(server)) {
            return {};
        }
        EXPECT_EQ(smtp.SendMessage(), expectedStatus) << testing::PrintToString(shown);
        smtp.Quit();
        if (!server.Finish()) {
            return {};
        }
        std::vector<std::string> fragments;
        for (int k = 1; k <= expected; ++k) {
            fragments.push_back(server.capture(std::to_string(k)));
        }
        return fragments;
    }

    static std::string Joined(const std::vector<std::string>& fragments) {
        std::string joined;
        for (const std::string& fragment : fragments) {
            joined += BodyOf(fragment);
        }
        return joined;
    }
};

TEST_F(PartialSend, AnEstimateOf100000GivesThreeFragmentsWithOneId) {
    const std::string body = Lines(1250, 78);  // 100000 bytes with the line ends
    smtp.SetDocInput(body);
    const std::vector<std::string> fragments = SendInFragments(3);
    ASSERT_EQ(fragments.size(), 3U);
    for (int k = 1; k <= 3; ++k) {
        const std::string n = std::to_string(k);
        EXPECT_EQ(
            HeaderLines(fragments[static_cast<size_t>(k - 1)]),
            (std::vector<std::string>{"To: hanako@example.test", "Subject: Report [" + n + "/3]",
                                      "From: taro@example.test", "Mime-Version: 1.0",
                                      "Content-Type: message/partial; number=" + n + "; total=3;",
                                      " " + kPartialId}))
            << "fragment " << k;
    }
    // Fragment 1 opens with the enclosed message's header, so the joined fragments
    // are a whole message.
    EXPECT_EQ(Joined(fragments), kInnerTextHeader + body);
    EXPECT_EQ(engine().m_sPartNum, 0);
    EXPECT_EQ(engine().m_bMime, 0);
}

TEST_F(PartialSend, FragmentHeadersHaveToButNoDateNorMessageId) {
    smtp.SetIncludeDate(true);
    smtp.SetIncludeMessageId(true);
    smtp.SetTo(std::vector<std::string>{});
    smtp.SetBcc(std::vector<std::string>{"hanako@example.test"});
    smtp.SetSubject("");
    smtp.SetFromName("Taro");
    smtp.SetDocInput(Lines(1250, 78));
    const std::vector<std::string> fragments = SendInFragments(3);
    ASSERT_EQ(fragments.size(), 3U);
    EXPECT_EQ(HeaderLines(fragments[1]),
              (std::vector<std::string>{
                  "To: ", "Subject: [2/3]", "From: Taro <taro@example.test>", "Mime-Version: 1.0",
                  "Content-Type: message/partial; number=2; total=3;", " " + kPartialId}));
}

TEST_F(PartialSend, AJapaneseSubjectIsEncodedAndKeepsItsSuffix) {
    smtp.SetSubject("報告");
    smtp.SetDocInput(Lines(1250, 78));
    const std::vector<std::string> fragments = SendInFragments(3);
    ASSERT_EQ(fragments.size(), 3U);
    EXPECT_EQ(HeaderLines(fragments[2])[1], "Subject: =?ISO-2022-JP?B?GyRCSnM5cBsoQg==?= [3/3]");
}

struct CutCase {
    const char* label;
    size_t lastLine;    // length of the line that ends the run of counted bytes
    bool staysInFirst;  // the line after it still goes into fragment 1
};

class BodyCut : public PartialSend, public testing::WithParamInterface<CutCase> {};

// The count starts with the inner header; 1000 lines of 40 bytes and a first line
// of the rest bring it to 48000; the next line takes it to 48000 + lastLine.
TEST_P(BodyCut, FollowsTheLineThatPassesTheThreshold) {
    // Lines of at most 998 bytes, so that none is cut on the wire.
    const size_t rest = 48000 - kInnerTextHeaderCount - 40 * 1000;
    const std::string first =
        Lines(static_cast<int>(rest / 998), 998, 'f') + std::string(rest % 998, 'f') + "\r\n";
    const std::string last(GetParam().lastLine, 'L');
    const std::string body = first + Lines(1000, 40) + last + "\r\nnext\r\n" + Lines(300, 78, 'y');
    smtp.SetDocInput(body);
    const std::vector<std::string> fragments = SendInFragments(2);
    ASSERT_EQ(fragments.size(), 2U);
    const std::string one = BodyOf(fragments[0]);
    if (GetParam().staysInFirst) {
        EXPECT_EQ(one.substr(one.size() - 6 - last.size() - 2), last + "\r\nnext\r\n");
        EXPECT_EQ(BodyOf(fragments[1]).substr(0, 80), std::string(78, 'y') + "\r\n");
    } else {
        EXPECT_EQ(one.substr(one.size() - last.size() - 2), last + "\r\n");
        EXPECT_EQ(BodyOf(fragments[1]).substr(0, 6), "next\r\n");
    }
    EXPECT_EQ(Joined(fragments), kInnerTextHeader + body);
}

INSTANTIATE_TEST_SUITE_P(Partial, BodyCut,
                         testing::Values(CutCase{"Passes48032", 40, false},
                                         CutCase{"Reaches48032", 32, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PartialSend, AnEstimateOfExactly48032GoesOutWhole) {
    smtp.SetDocInput(Lines(600, 78) + std::string(30, 'z') + "\r\n");  // 48032 bytes
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (server.Finish()) {
        EXPECT_EQ(server.capture("data").find("message/partial"), std::string::npos);
    }
}

// 48033 bytes with their line ends, fewer than 48032 without: the split fills
// one fragment, and the fragment says so instead of announcing a second one that
// would never come.
TEST_F(PartialSend, EveryAnnouncedFragmentIsSent) {
    const std::string body = Lines(600, 78) + std::string(31, 'z') + "\r\n";
    smtp.SetDocInput(body);
    const std::vector<std::string> fragments = SendInFragments(1);
    ASSERT_EQ(fragments.size(), 1U);
    EXPECT_EQ(HeaderLines(fragments[0])[1], "Subject: Report [1/1]");
    EXPECT_EQ(HeaderLines(fragments[0])[4], "Content-Type: message/partial; number=1; total=1;");
    EXPECT_EQ(Joined(fragments), kInnerTextHeader + body);
}

TEST_F(PartialSend, AnEstimateBelowTheContentLeavesTheRestToTheLastFragment) {
    const std::string body = Lines(2000, 78);
    smtp.SetDocInput(body);
    ScriptedServer server{Fragments(2)};
    ASSERT_TRUE(ConnectTo(server));
    EXPECT_EQ(engine().SendPartialMessage(50000), 0);
    smtp.Quit();
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(HeaderLines(server.capture("2"))[1], "Subject: Report [2/2]");
    EXPECT_GT(BodyOf(server.capture("2")).size(), 100000U);
    EXPECT_EQ(BodyOf(server.capture("1")) + BodyOf(server.capture("2")), kInnerTextHeader + body);
}

TEST_F(PartialSend, ASplitMultipartMessageJoinsIntoTheSameContent) {
    const std::string path = WriteFile("data.xyzzy", BinaryBytes(120000));
    smtp.SetDocInput("See the attachment.\r\n.\r\n");

    // Once whole, for the content to compare with.
    smtp.SetMessagePartial(tkMsgSingle);
    ScriptedServer whole{AcceptedMessage()};
    ASSERT_TRUE(ConnectTo(whole));
    ASSERT_EQ(Attach(path), 0);
    ASSERT_EQ(smtp.SendMessage(), 0);
    smtp.Quit();
    ASSERT_TRUE(whole.Finish());

    smtp.SetMessagePartial(tkMsgPartial);
    ScriptedServer server{Fragments(4)};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(path), 0);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    ASSERT_TRUE(server.Finish());
    std::string joined;
    for (int k = 1; k <= 4; ++k) {
        const std::string fragment = server.capture(std::to_string(k));
        EXPECT_EQ(HeaderLines(fragment)[4],
                  "Content-Type: message/partial; number=" + std::to_string(k) + "; total=4;");
        joined += BodyOf(fragment);
    }
    EXPECT_EQ(joined.substr(0, joined.find("\r\n\r\n") + 4),
              "Subject: Report\r\nMime-Version: 1.0\r\nContent-Type: multipart/mixed; Boundary=\"" +
                  kBoundary + "\"\r\n\r\n");
    EXPECT_EQ(BodyOf(joined), BodyOf(whole.capture("data")));
}

TEST_F(PartialSend, AUtf8BodyIsMeasuredAndSplitInItsBase64Lines) {
    // 60000 bytes of text JIS X 0208 lacks: 80000 Base64 characters, two fragments.
    std::string body;
    while (body.size() < 60000) {
        body += "Grüße 😀 한국어 Καλημέρα\r\n";
    }
    smtp.SetDocInput(body);
    smtp.SetMessagePartial(tkMsgSingle);
    ScriptedServer whole{AcceptedMessage()};
    ASSERT_TRUE(ConnectTo(whole));
    ASSERT_EQ(smtp.SendMessage(), 0);
    smtp.Quit();
    ASSERT_TRUE(whole.Finish());

    smtp.SetMessagePartial(tkMsgPartial);
    const std::vector<std::string> fragments = SendInFragments(2);
    ASSERT_EQ(fragments.size(), 2U);
    const std::string joined = Joined(fragments);
    EXPECT_EQ(joined.substr(0, joined.find("\r\n\r\n") + 4),
              "Subject: Report\r\nMime-Version: 1.0\r\nContent-Type: text/plain; "
              "Charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    EXPECT_EQ(BodyOf(joined), BodyOf(whole.capture("data")));
}

TEST_F(PartialSend, ARefusedLaterFragmentKeepsThePartsPending) {
    const std::string path = WriteFile("data.xyzzy", BinaryBytes(60000));
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kEnvelope)
                              .CaptureData("1")
                              .Dialogue("S: 250 Ok\n"
                                        "C: MAIL FROM:<taro@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: RCPT TO:<hanako@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: DATA\n"
                                        "S: 554 no more\n"
                                        "C: RSET\n"
                                        "S: 250 Ok\n"
                                        "C: QUIT\n"
                                        "S: 221 Bye")
                              .Close()};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(path), 0);
    EXPECT_EQ(smtp.SendMessage(), 177);
    EXPECT_EQ(shown.back(), Text177(554));
    EXPECT_EQ(engine().m_sPartNum, 1);
    smtp.Quit();
    if (server.Finish()) {
        EXPECT_EQ(HeaderLines(server.capture("1"))[1], "Subject: Report [1/2]");
    }
}

struct PartCutCase {
    const char* label;
    /// Added to the count before the part, which is 48032 less the part's
    /// delimiter, its header lines and one data line.
    int32_t before;
    /// Data lines that go into the fragment opened first.
    size_t linesInFirst;
};

class PartDataCut : public PartialSend, public testing::WithParamInterface<PartCutCase> {};

// A data line that brings the count to 48032 ends the fragment (one byte earlier
// than a body line would).
TEST_P(PartDataCut, EndsTheFragmentWhenTheCountReachesTheThreshold) {
    const std::string path = WriteFile("data.xyzzy", BinaryBytes(57 * 5));
    ScriptedServer server{Fragments(2)};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(path), 0);
    SmtpCore& core = engine();
    core.m_PartialId = kPartialId.c_str();
    ASSERT_EQ(core.SendPartialMessageHeader(1, 2), 0);
    // The part's delimiter and header lines count before its first data line.
    int32_t partCount = static_cast<int32_t>(kDelimiter.size());
    const CString& header = core.m_PartHeaders[0];
    for (const char* line = header; *line != '\0'; line += std::strlen(line) + 1) {
        partCount += static_cast<int32_t>(std::strlen(line));
    }
    int32_t sent = 48032 - partCount - 76 + GetParam().before;
    int32_t number = 1;
    ASSERT_EQ(core.WriteContentsForPartial(kDelimiter.c_str(), 0, sent, number, 2), 0);
    EXPECT_EQ(number, 2);
    ASSERT_NE(core.WriteDataLine(kDelimiter + "--"), 0);
    ASSERT_EQ(core.FinishMailData(), 0);
    smtp.Quit();
    ASSERT_TRUE(server.Finish());
    const std::string first = BodyOf(server.capture("1"));
    const size_t dataStart = first.find("\r\n\r\n") + 4;
    EXPECT_EQ(std::count(first.begin() + static_cast<long>(dataStart), first.end(), '\n'),
              static_cast<long>(GetParam().linesInFirst));
    EXPECT_EQ(HeaderLines(server.capture("2"))[1], "Subject: Report [2/2]");
}

INSTANTIATE_TEST_SUITE_P(Partial, PartDataCut,
                         testing::Values(PartCutCase{"ReachesWithTheFirstLine", 0, 1},
                                         PartCutCase{"OneShortSwitchesAfterTheSecond", -1, 2}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(PartialSend, TheEnclosedHeaderCarriesSubjectAndMessageIdForTheJoinedMessage) {
    // A reader joining by RFC 2046 section 5.2.2.1 takes Subject and Message-ID from
    // the header fragment 1 encloses, and From from fragment 1's own header.
    smtp.SetIncludeMessageId(true);
    smtp.SetFromName("Taro");
    smtp.SetDocInput(Lines(1250, 78));
    const std::vector<std::string> fragments = SendInFragments(3);
    ASSERT_EQ(fragments.size(), 3U);
    const std::string enclosed = BodyOf(fragments[0]);
    const auto header = HeaderLines(enclosed);
    ASSERT_GE(header.size(), 3U);
    EXPECT_EQ(header[0].rfind("Message-Id: <20240305.140309.", 0), 0U) << header[0];
    EXPECT_EQ(header[1], "Subject: Report");
    EXPECT_EQ(header[2], "Mime-Version: 1.0");
    EXPECT_EQ(HeaderLines(fragments[0])[2], "From: Taro <taro@example.test>");
    EXPECT_EQ(HeaderLines(fragments[1])[1], "Subject: Report [2/3]");
}

}  // namespace
}  // namespace Korvel::Test
