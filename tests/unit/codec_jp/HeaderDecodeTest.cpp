// RFC 2047 header decoding into Shift-JIS: DecodeHeader, DecodeHeader4Imap,
// DecodeFileName.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

const std::string kNihon = "\x93\xFA\x96\x7B";   // 日本 in Shift-JIS
const std::string kNihonB = "GyRCRnxLXBsoQg==";  // its ISO-2022-JP in Base64
const std::string kNihonWord = "=?ISO-2022-JP?B?" + kNihonB + "?=";

std::string Decode(const std::string& in) {
    std::vector<char> out(in.size() + 1, '\x55');
    EXPECT_EQ(CUtil::DecodeHeader(in.c_str(), out.data()), out.data());
    const std::string result(out.data());
    EXPECT_LE(result.size(), in.size());
    return result;
}

std::string DecodeImap(const std::string& in) {
    std::vector<char> out(in.size() + 1, '\x55');
    EXPECT_EQ(CUtil::DecodeHeader4Imap(in.c_str(), out.data()), out.data());
    return std::string(out.data());
}

struct Case {
    const char* label;
    std::string in;
    std::string out;
};

class DecodeHeaderCases : public testing::TestWithParam<Case> {};

TEST_P(DecodeHeaderCases, Decodes) {
    EXPECT_EQ(Decode(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeHeaderCases,
    testing::Values(
        // RFC 2047 section 6.2: white space goes only between two adjacent words.
        Case{"blanksAroundAWordStay", "Subject " + kNihonWord + " end",
             "Subject " + kNihon + " end"},
        Case{"twoAsciiWords", "=?US-ASCII?Q?abc?= =?US-ASCII?Q?def?=", "abcdef"},
        Case{"foldedWordsJoin", "=?US-ASCII?Q?abc?=\r\n\t =?US-ASCII?Q?def?=", "abcdef"},
        Case{"asciiWordKeepsItsLeadingSpace", " =?US-ASCII?Q?abc?=", " abc"},
        Case{"asciiAfterText", "Re: =?us-ascii?q?abc?=", "Re: abc"},
        Case{"twoJapaneseWords", kNihonWord + " " + kNihonWord, kNihon + kNihon},
        Case{"textBetweenWordsStays", kNihonWord + " x " + kNihonWord, kNihon + " x " + kNihon},
        Case{"utf8WordThenText", "MIME UTF8 Test =?UTF-8?B?77+g?= More Text",
             "MIME UTF8 Test \x81\x91 More Text"},
        Case{"lowerCaseQWord", "=?iso-2022-jp?q?=1B$BF|K\\=1B(B?=", kNihon},
        Case{"asciiBase64Word", "=?US-ASCII?B?YWJj?= x", "abc x"},
        // RFC 2047 section 4.2: "_" is a blank in a Q word, "=5F" an underscore.
        Case{"underscoreIsABlank", "=?UTF-8?Q?Test_QP_Subject!?=", "Test QP Subject!"},
        Case{"escapedUnderscoreStays", "=?US-ASCII?Q?Foo=5FBar?=", "Foo_Bar"},
        Case{"underscoreInBWordStays", "=?US-ASCII?B?YV9i?=", "a_b"},
        Case{"otherCharsetKeepsEncodedText", "=?ISO-8859-1?B?5pel5pys?= x", "5pel5pys x"},
        Case{"koi8IsAnotherCharset", "=?koi8-r?B?k/qWew==?=", "k/qWew=="},
        Case{"rfc2231LanguageIsIgnored", "=?US-ASCII*EN?Q?ab?=", "ab"},
        Case{"shortWordAtTheEnd", "=?US-ASCII?Q?a?=", "a"},
        Case{"wordTouchingText", "subject text=?US-ASCII?Q?a?=", "subject texta"},
        Case{"blankInsideIsNoWord", "=?US-ASCII?Q?a b?=", "=?US-ASCII?Q?a b?="},
        Case{"noClosingQuestionMark", "=?ISO-2022-JP?B?" + kNihonB, "=?ISO-2022-JP?B?" + kNihonB},
        Case{"noQuestionMarkAfterEncoding", "=?ISO-2022-JP?BGyRCRnxLXBsoQg==?= tail",
             "=?ISO-2022-JP?BGyRCRnxLXBsoQg==?= tail"},
        Case{"encodingLetterWouldBeTheTerminator", "=?aaaaaaaaaaaaaaaaaa?",
             "=?aaaaaaaaaaaaaaaaaa?"},
        Case{"noEqualsAfterTheLastQuestionMark", "xx=?US-ASCII?Q?abcdefgh?",
             "xx=?US-ASCII?Q?abcdefgh?"},
        // RFC 6532: raw 8-bit text that is valid UTF-8 is UTF-8; other bytes stay.
        Case{"rawUtf8Text", "\xE6\x97\xA5\xE6\x9C\xAC.doc", kNihon + ".doc"},
        Case{"rawShiftJisText", kNihon + ".doc", kNihon + ".doc"},
        Case{"plainText", "no words here at all", "no words here at all"}, Case{"empty", "", ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.label; });

TEST(DecodeHeader, WordsBeyondTheFixedLimitsAreDecodedWhole) {
    const std::string longText(3000, 'a');
    EXPECT_EQ(Decode("=?US-ASCII?Q?" + longText + "?= z"), longText + " z");
    // A charset name longer than 79 bytes is no charset we know: the text stays.
    EXPECT_EQ(Decode("=?" + std::string(100, 'X') + "?Q?abc?= z"), "abc z");
    std::string jis;
    for (int i = 0; i < 400; ++i) {
        jis += "F|K\\";
    }
    std::string expected;
    for (int i = 0; i < 400; ++i) {
        expected += kNihon;
    }
    EXPECT_EQ(Decode("=?ISO-2022-JP?Q?=1B$B" + jis + "=1B(B?="), expected);
}

TEST(DecodeHeader, StringFormAssignsTheResult) {
    CString out = "old";
    CUtil::DecodeHeader("=?US-ASCII?Q?abc?= rest", out);
    EXPECT_EQ(out, "abc rest");
    CUtil::DecodeHeader("", out);
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(DecodeHeader4Imap, AMissingClosingQuestionMarkTakesTheRestOfTheText) {
    EXPECT_EQ(DecodeImap("=?ISO-2022-JP?B?" + kNihonB), kNihon);
    EXPECT_EQ(DecodeImap("Re: =?US-ASCII?Q?abc"), "Re: abc");
}

TEST(DecodeHeader4Imap, AgreesWithDecodeHeaderOtherwise) {
    for (const std::string& in : {"Subject " + kNihonWord + " end", std::string("=?US-ASCII?Q?a?="),
                                  std::string("plain"), kNihonWord + " x " + kNihonWord}) {
        EXPECT_EQ(DecodeImap(in), Decode(in)) << in;
    }
}

TEST(DecodeFileName, ChoosesTheFormFromTheText) {
    char out[64];
    CUtil::DecodeFileName("\x1B$BF|K\\\x1B(B.txt", out);
    EXPECT_EQ(std::string(out), kNihon + ".txt");
    CUtil::DecodeFileName(("=?ISO-2022-JP?B?" + kNihonB + "?=").c_str(), out);
    EXPECT_EQ(std::string(out), kNihon);
    CUtil::DecodeFileName("plain name.pdf", out);
    EXPECT_EQ(std::string(out), "plain name.pdf");
    CUtil::DecodeFileName("\xE7\xAE\xA1\xE7\x90\x86.doc", out);  // 管理 in raw UTF-8
    EXPECT_EQ(std::string(out), "\x8A\xC7\x97\x9D.doc");
}

}  // namespace
}  // namespace Korvel
