// The SMTP engine's Shift-JIS byte-class tests and ISO-2022-JP length.
#include "codec/SjisChecks.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

TEST(SjisChecks, LeadByteOfTheConverters) {
    for (int c = 0; c < 256; ++c) {
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
        EXPECT_EQ(IsKanji_SJIS(static_cast<char>(c)), lead ? 1 : 0) << c;
    }
}

TEST(SjisChecks, ClassOfAPosition) {
    const std::string text =
        "a\x82\xA0"
        "b\xFA\x7F"
        "c";
    struct Case {
        int ipos;
        int expected;
    };
    const std::vector<Case> cases = {{0, 0},
                                     {-1, 0},
                                     {1, 0},
                                     {2, 1},
                                     {3, 2},
                                     {4, 0},
                                     // 0xFA is a lead byte for this walk; 0x7F is no trail byte and
                                     // is not tested as a lead byte either.
                                     {5, 1},
                                     {6, 0},
                                     {7, 0},
                                     // Beyond the text.
                                     {8, 0},
                                     {100, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(IsKanji_SJIS(text.c_str(), c.ipos), c.expected) << c.ipos;
    }
    EXPECT_EQ(IsKanji_SJIS(nullptr, 1), 0);
}

TEST(SjisChecks, ClassWalkOneByteAtATimeAgreesWithThePositionForm) {
    const std::string text =
        "x\x93\xFA\x81\x81\x81"
        "a\xE0\x40\xFC\x7F\x82";
    int state = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        state = NextSjisByteClass(state, static_cast<unsigned char>(text[i]));
        EXPECT_EQ(state, IsKanji_SJIS(text.c_str(), static_cast<int>(i + 1))) << i;
    }
}

TEST(SjisChecks, JapaneseTextPresent) {
    EXPECT_EQ(IsKanjiString_SJIS("plain ascii", 11), 0);
    EXPECT_EQ(IsKanjiString_SJIS("ab\x93\xFA", 4), 1);
    EXPECT_EQ(IsKanjiString_SJIS("ab\x93\xFA", 2), 0);
    EXPECT_EQ(IsKanjiString_SJIS("\xB6", 1), 1);
    // IBM extensions (FA-FC) and 80/A0 do not count.
    EXPECT_EQ(IsKanjiString_SJIS("\xFA\x40\x80\xA0", 4), 0);
    EXPECT_EQ(IsKanjiString_SJIS(nullptr, 10), 0);
}

TEST(SjisChecks, JapaneseTextClassesOfEveryByte) {
    for (int c = 1; c < 256; ++c) {
        const bool japanese =
            (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF) || (c >= 0xA1 && c <= 0xDF);
        const char text[] = {'a', static_cast<char>(c), '\0'};
        EXPECT_EQ(IsKanjiString_SJIS(text, 2), japanese ? 1 : 0) << c;
    }
}

TEST(SjisChecks, CutClassesOfEveryByte) {
    for (int c = 1; c < 256; ++c) {
        // A lone byte dangles when it is a lead byte of the converters.
        std::array<char, 2> one = {static_cast<char>(c), '\0'};
        const bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
        EXPECT_EQ(CheckKanjiString(one.data(), 1), lead ? 0 : 1) << c;
        // After a lead byte, 40-7E and 80-FC close the character; any other byte
        // leaves it open and is cut as the dangling byte.
        std::array<char, 3> two = {'\x93', static_cast<char>(c), '\0'};
        const bool closes = (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
        EXPECT_EQ(CheckKanjiString(two.data(), 2), closes ? 2 : 1) << c;
    }
}

TEST(SjisChecks, CutAtAWholeCharacter) {
    std::vector<char> chunk(4096, 'a');
    chunk[4093] = '\x93';
    chunk[4094] = '\x93';  // lead byte, then a lead byte as the last byte
    chunk[4095] = '\0';
    // 93 93 is a whole character (a lead byte takes any trail byte) ...
    EXPECT_EQ(CheckKanjiString(chunk.data(), 4095), 4095);
    chunk[4093] = 'a';
    // ... a lone 93 at the end dangles and is cut.
    EXPECT_EQ(CheckKanjiString(chunk.data(), 4095), 4094);
    EXPECT_EQ(chunk[4094], '\0');
}

TEST(SjisChecks, CutZeroesTheRestOfAShortText) {
    std::vector<char> buffer(11, 'z');
    std::memcpy(buffer.data(), "ab\x93\0", 4);
    EXPECT_EQ(CheckKanjiString(buffer.data(), 10), 2);
    EXPECT_EQ(std::string(buffer.data(), 11), std::string(11, '\0').replace(0, 2, "ab"));
}

TEST(SjisChecks, CutKeepsAStrayLeadByteOpenOverAControlByte) {
    // After a stray lead byte a line feed does not close the character, so the
    // line feed is taken for the dangling byte; callers read it again.
    std::string text = "a\x93\n";
    EXPECT_EQ(CheckKanjiString(text.data(), 3), 2);
    EXPECT_EQ(text[2], '\0');
}

TEST(SjisChecks, LengthOfJisMatchesTheBoundedConverter) {
    const std::vector<std::string> texts = {"",
                                            "abc",
                                            "\x93\xFA",
                                            "\x93\xFA\x96\x7B"
                                            "abc",
                                            "\xB6\xDE\xCA\xDF\xB1\xDE",
                                            "a\x93"
                                            "b\x93",
                                            "x\xB6y\x93\xFA\xB6",
                                            "\xFA\x40\x80\xA0\xFF\r\n"};
    for (const std::string& text : texts) {
        for (const auto option : {tkKanaConv, tkKanaNoConv}) {
            std::vector<char> out(text.size() * 8 + 8);
            long consumed = 0;
            const long n =
                CUtil::iConvSJIStoJIS(text.c_str(), out.data(), &consumed, 1 << 20, option);
            EXPECT_EQ(GetLengthOfJIS(text.c_str(), option), n) << testing::PrintToString(text);
        }
    }
    EXPECT_EQ(GetLengthOfJIS("abc", tkKanaConv), 3);
    EXPECT_EQ(GetLengthOfJIS("\x93\xFA", tkKanaConv), 8);
    EXPECT_EQ(GetLengthOfJIS("", tkKanaConv), 0);
    EXPECT_EQ(GetLengthOfJIS("\xB6\xDE", tkKanaConv), 8);
    EXPECT_EQ(GetLengthOfJIS("\xB6\xDE", tkKanaNoConv), 2);
    EXPECT_EQ(GetLengthOfJIS(nullptr, tkKanaConv), 0);
}

}  // namespace
}  // namespace Korvel
