// RFC 2047 header decoding into engine text (UTF-8): DecodeHeaderText (both
// forms), DecodeHeader, DecodeFileNameText.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

const std::string kNihon = "日本";
const std::string kNihonSjis = "\x93\xFA\x96\x7B";  // 日本 in Shift-JIS
const std::string kNihonB = "GyRCRnxLXBsoQg==";     // its ISO-2022-JP in Base64
const std::string kNihonWord = "=?ISO-2022-JP?B?" + kNihonB + "?=";

std::string Decode(const std::string& in) {
    return CUtil::DecodeHeaderText(in);
}

std::string DecodeImap(const std::string& in) {
    return CUtil::DecodeHeaderText(in, true);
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
             "MIME UTF8 Test \xEF\xBF\xA0 More Text"},
        Case{"lowerCaseQWord", "=?iso-2022-jp?q?=1B$BF|K\\=1B(B?=", kNihon},
        Case{"asciiBase64Word", "=?US-ASCII?B?YWJj?= x", "abc x"},
        // RFC 2047 section 4.2: "_" is a blank in a Q word, "=5F" an underscore.
        Case{"underscoreIsABlank", "=?UTF-8?Q?Test_QP_Subject!?=", "Test QP Subject!"},
        Case{"escapedUnderscoreStays", "=?US-ASCII?Q?Foo=5FBar?=", "Foo_Bar"},
        Case{"underscoreInBWordStays", "=?US-ASCII?B?YV9i?=", "a_b"},
        Case{"unknownCharsetKeepsEncodedText", "=?x-no-such-set?B?5pel5pys?= x", "5pel5pys x"},
        // Every charset iconv knows reads as its exact Unicode text.
        Case{"latin1QWord", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème"},
        Case{"koi8rBWord", "=?koi8-r?B?8NLJ18XU?=", "Привет"},
        Case{"windows1252Quotes", "=?windows-1252?Q?=93ok=94?=", "\u201Cok\u201D"},
        Case{"gb18030Word", "=?GB18030?B?1tDOxA==?=", "中文"},
        Case{"big5Word", "=?Big5?B?pKSk5Q==?=", "中文"},
        Case{"eucKrWord", "=?EUC-KR?B?x9Gxub7u?=", "한국어"},
        Case{"utf8Emoji", "=?UTF-8?B?8J+YgA==?= ok", "\U0001F600 ok"},
        // A character split between two adjacent words of one charset is joined.
        Case{"utf8CharacterSplitBetweenWords", "=?UTF-8?B?5pc=?= =?utf-8?B?peacrA==?=", kNihon},
        Case{"splitRunEndsAtOtherCharset", "=?UTF-8?B?5pel?= =?ISO-8859-1?Q?=E9?=", "日é"},
        Case{"halfWidthKatakanaInIso2022Jp", "=?ISO-2022-JP?B?GyhJNjZFGyhC?=", "ｶｶﾅ"},
        // ISO-2022-JP and Shift_JIS read JIS X 0208 as standard readers do; a CP932
        // label keeps the Windows forms.
        Case{"iso2022JpWaveDashIsStandard", "=?ISO-2022-JP?B?GyRCIUEbKEI=?=", "\u301C"},
        Case{"shiftJisWaveDashIsStandard", "=?Shift_JIS?B?gWA=?=", "\u301C"},
        Case{"cp932WaveDashIsWindows", "=?CP932?B?gWA=?=", "\uFF5E"},
        Case{"iso2022JpNecSpecial", "=?ISO-2022-JP?B?GyRCLSEbKEI=?=", "①"},
        Case{"malformedUtf8WordGivesReplacement", "=?UTF-8?Q?a=FFb?=", "a\uFFFDb"},
        // Found by fuzzing: the text of a word nobody can read is ordinary text
        // (read as CP932 here), and what iconv gives is made well-formed (its UTF-8
        // output keeps the old five-byte forms).
        Case{"unreadableWordWith8BitText", "=?\xE8=?\xF6?\x93\xFA?=", "日"},
        Case{"iconvFiveByteFormsAreReplaced",
             "=?UTF(-8?Q?=FA=AA=AA=AA=AA?=", "\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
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
        // RFC 6532: raw 8-bit text that is valid UTF-8 is UTF-8; other bytes are
        // read as CP932.
        Case{"rawUtf8Text", "\xE6\x97\xA5\xE6\x9C\xAC.doc", kNihon + ".doc"},
        Case{"rawShiftJisText", kNihonSjis + ".doc", kNihon + ".doc"},
        Case{"rawShiftJisBesideAWord",
             kNihonSjis + " =?UTF-8?B?8J+YgA==?=", kNihon + " \U0001F600"},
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
    CString out("old");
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
    EXPECT_EQ(CUtil::DecodeFileNameText("\x1B$BF|K\\\x1B(B.txt"), kNihon + ".txt");
    EXPECT_EQ(CUtil::DecodeFileNameText("=?ISO-2022-JP?B?" + kNihonB + "?="), kNihon);
    EXPECT_EQ(CUtil::DecodeFileNameText("plain name.pdf"), "plain name.pdf");
    EXPECT_EQ(CUtil::DecodeFileNameText("\xE7\xAE\xA1\xE7\x90\x86.doc"), "管理.doc");
    EXPECT_EQ(CUtil::DecodeFileNameText("\x8A\xC7\x97\x9D.doc"), "管理.doc");  // raw Shift-JIS
}

}  // namespace
}  // namespace Korvel
