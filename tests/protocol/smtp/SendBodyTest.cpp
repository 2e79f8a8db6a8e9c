// The body on the wire: dot stuffing of every DATA line (body lines, cut pieces,
// header lines), the 1000-byte cut that never splits a Shift-JIS character, lone CR
// and LF line ends, ISO-2022-JP conversion with the MIME header it brings, the
// half-width katakana option, and HTML bodies.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

const std::string kEsc = "\x1b";

struct BodyCase {
    const char* label;
    std::string body;  // UTF-8, as the host sets it
    std::string wire;  // the body lines as sent, dot-stuffed
};

class BodyOnTheWire : public SendTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(BodyOnTheWire, IsCutStuffedAndConverted) {
    smtp.SetDocInput(GetParam().body);
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    EXPECT_EQ(BodyOf(server.capture("data")), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyOnTheWire,
    testing::Values(
        BodyCase{"DotLines", "first\r\n.hidden\r\n..two\r\n.\r\nlast",
                 "first\r\n..hidden\r\n...two\r\n..\r\nlast\r\n"},
        // Lines are cut at 998 bytes before their CR LF (RFC 5321 section 4.5.3.1.6).
        BodyCase{"CutPieceStartingWithDot", std::string(998, 'x') + ".y",
                 std::string(998, 'x') + "\r\n..y\r\n"},
        BodyCase{"DotLineCutOneByteEarlier", "." + std::string(1200, 'x'),
                 ".." + std::string(996, 'x') + "\r\n" + std::string(204, 'x') + "\r\n"},
        BodyCase{"Cut2500", std::string(2500, 'x'),
                 std::string(998, 'x') + "\r\n" + std::string(998, 'x') + "\r\n" +
                     std::string(504, 'x') + "\r\n"},
        BodyCase{"LoneCrAndLoneLf", "one\rtwo\nthree", "one\r\ntwo\r\nthree\r\n"},
        BodyCase{"EmptyLinesKeptLastLineEndNotDoubled", "a\r\n\r\nb\r\n", "a\r\n\r\nb\r\n"},
        BodyCase{"Empty", "", ""},
        // The 998th byte would be the first byte of 日: it starts the next line.
        BodyCase{"ShiftJisAtTheCut", std::string(997, 'a') + "日",
                 std::string(997, 'a') + "\r\n" + kEsc + "$BF|" + kEsc + "(B\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendTest, HeaderLinesAreDotStuffedToo) {
    smtp.SetHeader(".X-Dot: leading dot\r\nX-Plain: value");
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    const auto header = HeaderLines(server.capture("data"));
    EXPECT_EQ(header,
              (std::vector<std::string>{"To: hanako@example.test", "From: taro@example.test",
                                        "..X-Dot: leading dot", "X-Plain: value"}));
}

TEST_F(SendTest, JapaneseBodyIsConvertedAndMadeMime) {
    smtp.SetDocInput("日本語のテキスト\r\nabc");
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    const std::string data = server.capture("data");
    EXPECT_EQ(
        HeaderLines(data),
        (std::vector<std::string>{
            "To: hanako@example.test", "From: taro@example.test", "Mime-Version: 1.0",
            "Content-Type: text/plain; Charset=ISO-2022-JP", "Content-Transfer-Encoding: 7bit"}));
    EXPECT_EQ(BodyOf(data), kEsc + "$BF|K\\8l$N%F%-%9%H" + kEsc + "(B\r\nabc\r\n");
}

TEST_F(SendTest, AsciiMessageHasNoMimeHeader) {
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (server.Finish()) {
        EXPECT_EQ(server.capture("data"),
                  "To: hanako@example.test\r\nFrom: taro@example.test\r\n\r\nHello\r\n");
    }
}

TEST_F(SendTest, HtmlBodyIsAnnouncedAsTextHtml) {
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<p>Hello</p>");
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (server.Finish()) {
        EXPECT_EQ(server.capture("data"),
                  "To: hanako@example.test\r\nFrom: taro@example.test\r\nMime-Version: 1.0\r\n"
                  "Content-Type: text/html; Charset=US-ASCII\r\n"
                  "Content-Transfer-Encoding: 7bit\r\n\r\n<p>Hello</p>\r\n");
    }
}

struct KanaCase {
    const char* label;
    HankakuKanaConversionValues option;
    std::string wire;
};

class KanaOption : public SendTest, public testing::WithParamInterface<KanaCase> {};

TEST_P(KanaOption, WidensOrBlanksHalfWidthKatakana) {
    smtp.SetCharConvOpt(GetParam().option);
    smtp.SetDocInput("ｶﾞﾊﾟ漢");
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (server.Finish()) {
        EXPECT_EQ(BodyOf(server.capture("data")), GetParam().wire);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Options, KanaOption,
    testing::Values(KanaCase{"Widened", tkKanaConv, kEsc + "$B%,%Q4A" + kEsc + "(B\r\n"},
                    KanaCase{"Blanked", tkKanaNoConv, "    " + kEsc + "$B4A" + kEsc + "(B\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendTest, LargeBodyArrivesWholeInOrder) {
    std::string body;
    for (int i = 0; i < 20000; ++i) {
        body += "line " + std::to_string(i) + (i % 7 == 0 ? "\r\n.dot\r\n" : "\r\n");
    }
    smtp.SetDocInput(body);
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (server.Finish()) {
        EXPECT_EQ(UnstuffDots(BodyOf(server.capture("data"))), body);
    }
}

}  // namespace
}  // namespace Korvel::Test
