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
        Case{"spaceBeforeKeptAfterDropped", "Subject " + kNihonWord + " end",
             "Subject " + kNihon + "end"},
        Case{"twoAsciiWords", "=?US-ASCII?Q?abc?= =?US-ASCII?Q?def?=", "abcdef"},
        Case{"asciiWordDropsItsLeadingSpace", " =?US-ASCII?Q?abc?=", "abc"},
        Case{"asciiAfterText", "Re: =?us-ascii?q?abc?=", "Re:abc"},
        Case{"twoJapaneseWords", kNihonWord + " " + kNihonWord, kNihon + kNihon},
        Case{"lowerCaseQWord", "=?iso-2022-jp?q?=1B$BF|K\\=1B(B?=", kNihon},
        Case{"asciiBase64Word", "=?US-ASCII?B?YWJj?= x", "abcx"},
        Case{"underscoreStays", "=?US-ASCII?Q?a_b_c?=", "a_b_c"},
        Case{"otherCharsetKeepsEncodedText", "=?ISO-8859-1?B?5pel5pys?= x", "5pel5pysx"},
        Case{"koi8IsAnotherCharset", "=?koi8-r?B?k/qWew==?=", "k/qWew=="},
        Case{"sixteenCharactersStayAsTheyAre", "=?US-ASCII?Q?a?=", "=?US-ASCII?Q?a?="},
        Case{"seventeenCharactersAreAWord", "=?US-ASCII?Q?ab?=", "ab"},
        Case{"wordTooCloseToTheEnd",
             "subject text=?US-ASCII?Q?a?=", "subject text=?US-ASCII?Q?a?="},
        Case{"leadingSpaceCountsTowardsTheEnd", "subject text =?US-ASCII?Q?a?=", "subject texta"},
        Case{"noClosingQuestionMark", "=?ISO-2022-JP?B?" + kNihonB, "=?ISO-2022-JP?B?" + kNihonB},
        Case{"noQuestionMarkAfterEncoding", "=?ISO-2022-JP?BGyRCRnxLXBsoQg==?= tail",
             "=?ISO-2022-JP?BGyRCRnxLXBsoQg==?= tail"},
        Case{"encodingLetterWouldBeTheTerminator", "=?aaaaaaaaaaaaaaaaaa?",
             "=?aaaaaaaaaaaaaaaaaa?"},
        Case{"closingQuestionMarkIsTheLastByte", "xx=?US-ASCII?Q?abcdefgh?", "xxabcdefgh"},
        Case{"plainText", "no words here at all", "no words here at all"}, Case{"empty", "", ""}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.label; });

TEST(DecodeHeader, WordsBeyondTheFixedLimitsAreDecodedWhole) {
    const std::string longText(3000, 'a');
    EXPECT_EQ(Decode("=?US-ASCII?Q?" + longText + "?= z"), longText + "z");
    // A charset name longer than 79 bytes is no charset we know: the text stays.
    EXPECT_EQ(Decode("=?" + std::string(100, 'X') + "?Q?abc?= z"), "abcz");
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
    EXPECT_EQ(out, "abcrest");
    CUtil::DecodeHeader("", out);
    EXPECT_EQ(out.GetLength(), 0);
}

TEST(DecodeHeader4Imap, SkipsToTheNextWordAfterASpace) {
    EXPECT_EQ(DecodeImap(kNihonWord + " x " + kNihonWord), kNihon + kNihon);
    // Without a further word the walk goes on after the space.
    EXPECT_EQ(DecodeImap(kNihonWord + " x y"), kNihon + "x y");
    // Text right after "?=" is kept.
    EXPECT_EQ(DecodeImap(kNihonWord + "x"), kNihon + "x");
}

TEST(DecodeHeader4Imap, AMissingClosingQuestionMarkTakesTheRestOfTheText) {
    EXPECT_EQ(DecodeImap("=?ISO-2022-JP?B?" + kNihonB), kNihon);
    EXPECT_EQ(DecodeImap("Re: =?US-ASCII?Q?abc def"), "Re:abc def");
}

TEST(DecodeHeader4Imap, AgreesWithDecodeHeaderOtherwise) {
    for (const std::string& in : {"Subject " + kNihonWord + " end", std::string("=?US-ASCII?Q?a?="),
                                  std::string("plain")}) {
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
}

}  // namespace
}  // namespace Korvel
