// The one converter: UTF-8 structure, the CP932 tables of the Japanese path,
// the JIS X 0208 fit, any charset into UTF-8, display columns.
#include "codec/Unicode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace Korvel::Unicode {
namespace {

TEST(UnicodeStructure, NextReadsCodePointsAndReplacesMalformedBytes) {
    struct Case {
        std::string text;
        std::vector<char32_t> code;
    };
    const std::vector<Case> cases = {
        {"a", {U'a'}},
        {"é日😀", {0xE9, 0x65E5, 0x1F600}},
        // One U+FFFD for the longest start of a sequence (a "maximal subpart").
        {"\xE6\x97z", {0xFFFD, U'z'}},
        {"\xF0\x9F\x98", {0xFFFD}},
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},                          // overlong
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},              // surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // above U+10FFFF
        {"\x80", {0xFFFD}},
    };
    for (const Case& c : cases) {
        std::vector<char32_t> got;
        for (size_t pos = 0; pos < c.text.size();) {
            got.push_back(Next(c.text, pos));
        }
        EXPECT_EQ(got, c.code) << c.text;
    }
}

TEST(UnicodeStructure, PrefixesAndBoundariesNeverSplitASequence) {
    struct Case {
        std::string text;
        size_t complete;
    };
    const std::vector<Case> prefixes = {
        {"", 0},
        {"ab", 2},
        {"a\xE6", 1},
        {"a\xE6\x97", 1},
        {"a\xE6\x97\xA5", 4},
        {"a\xF0\x9F\x98", 1},
        {"a\xE6z", 3},
        {"a\xE0\x80", 3},  // E0 80 can never be well-formed: nothing waits
    };
    for (const Case& c : prefixes) {
        EXPECT_EQ(CompletePrefix(c.text), c.complete) << c.text;
    }
    const std::string text = "a日😀";  // 1 + 3 + 4 bytes
    const std::vector<size_t> boundary = {0, 1, 1, 1, 4, 4, 4, 4, 8, 8};
    for (size_t limit = 0; limit < boundary.size(); ++limit) {
        EXPECT_EQ(BoundaryAtOrBefore(text, limit), boundary[limit]) << limit;
    }
    EXPECT_EQ(Sanitized("a\xFF日"), "a?日");
    EXPECT_EQ(Utf16Length("a日😀"), 4U);
}

TEST(UnicodeCp932, ConvertsExactlyOrSaysWhatWasLost) {
    struct Case {
        const char* label;
        std::string utf8;
        std::string cp932;
        bool exact;
    };
    const std::vector<Case> cases = {
        {"ascii", "mail", "mail", true},
        {"kanji", "日本語", "\x93\xFA\x96\x7B\x8C\xEA", true},
        {"halfWidthKana", "ｶﾅ", "\xB6\xC5", true},
        {"necSpecial", "①", "\x87\x40", true},
        {"ibmExtension", "髙", "\xFB\xFC", true},
        // Both forms of the wave dash reach the one code.
        {"waveDashStandard", "〜", "\x81\x60", true},
        {"waveDashWindows", "～", "\x81\x60", true},
        {"latinLacking", "Café", "Caf?", false},
        {"emojiLacking", "a😀", "a?", false},
        // No "best fit": the yen sign is not sent as a backslash.
        {"yenIsNotBackslash", "¥", "?", false},
        {"emDashIsNotHorizontalBar", "—", "?", false},
        {"malformed", "a\xFF", "a?", false},
    };
    for (const Case& c : cases) {
        std::string out = "<";
        EXPECT_EQ(ToCp932(c.utf8, out), c.exact) << c.label;
        EXPECT_EQ(out, "<" + c.cp932) << c.label;
    }
}

TEST(UnicodeCp932, EveryCodeReadsBackAsItself) {
    // The tables agree with the system's conversion both ways for every code
    // they hold, and the display width of a character is its CP932 byte count.
    size_t codes = 0;
    for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
        for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
            const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
            const std::string utf8 = FromCp932(code);
            if (utf8 == "?" || utf8.size() < 2) {
                continue;
            }
            ++codes;
            EXPECT_EQ(utf8, Platform::Cp932ToUtf8(code)) << lead << ' ' << trail;
            EXPECT_EQ(DisplayColumns(utf8), 2U) << utf8;
            std::string back;
            ASSERT_TRUE(ToCp932(utf8, back)) << utf8;
            // A character CP932 defines twice (NEC and IBM rows) goes out once.
            EXPECT_EQ(FromCp932(back), utf8);
        }
    }
    EXPECT_GT(codes, 7000U);
    for (unsigned b = 0xA1; b <= 0xDF; ++b) {
        EXPECT_EQ(DisplayColumns(FromCp932(std::string(1, static_cast<char>(b)))), 1U) << b;
    }
}

TEST(UnicodeCp932, JisX0208FitDecidesTheJapanesePath) {
    struct Case {
        std::string text;
        bool fits;
    };
    const std::vector<Case> cases = {
        {"", true},
        {"plain ASCII\r\n\t", true},
        {"漢字かなカナ、。「」", true},
        {"ｶﾀｶﾅ", true},         // widened on the way
        {"～∥－￠￡￢", true},  // the Windows forms go out as their JIS codes
        {"〜‖−¢£¬", true},
        {"ΑΩ αω АЯ", true},  // JIS X 0208 rows 6 and 7
        {"①", false},        // NEC row 13
        {"㈱", false},
        {"№", false},
        {"髙", false},            // IBM extension
        {"\xEE\x80\x80", false},  // user-defined area
        {"Café", false},
        {"😀", false},
        {"—", false},
        {"a\x1B$B", false},  // an ESC would change what the JIS text means
        {"a\xFF", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FitsJisX0208(c.text), c.fits) << c.text;
        // The one-reading form agrees, and converts as ToCp932 does.
        std::string converted = "<";
        EXPECT_EQ(ToCp932IfFitsJis(c.text, converted), c.fits) << c.text;
        EXPECT_EQ(converted, c.fits ? "<" + ToCp932(c.text) : "<") << c.text;
    }
}

TEST(UnicodeCharsets, WholeAndPiecewiseReadingAgree) {
    struct Case {
        const char* charset;
        std::string bytes;
        std::string utf8;
    };
    const std::vector<Case> cases = {
        {"ISO-8859-15", "\xA4", "€"},
        {"windows-1251", "\xCF\xF0\xE8", "При"},
        {"KOI8-R", "\xF0\xD2\xC9", "При"},
        {"Big5", "\xA4\xA4", "中"},
        {"EUC-KR", "\xC7\xD1", "한"},
        {"GB18030", "\x94\x39\xFC\x36", "😀"},
        {"UTF-7", "+ZeVnLA-", "日本"},
        {"ISO-2022-JP", "\x1B$B-!\x1B(B", "①"},
        {"Shift_JIS", "\x81\x60", "〜"},
        {"Windows-31J", "\x81\x60", "～"},
        {"", "\x93\xFA", "日"},
        {"", "日", "日"},
        {"x-unknown", "\x93\xFA", "日"},
        {"UTF-8", "\xE6\x97", "\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FromCharset(c.charset, c.bytes), c.utf8) << c.charset;
        Decoder decoder(c.charset);
        std::string out;
        for (const char b : c.bytes) {
            decoder.Convert(std::string(1, b), out);
        }
        decoder.Finish(out);
        EXPECT_EQ(out, c.utf8) << c.charset << " byte by byte";
    }
}

TEST(UnicodeCharsets, NamesFromAMessageNeverSteerTheConverter) {
    EXPECT_EQ(ClassifyCharset("UTF-8//TRANSLIT"), CharsetKind::kUnlabelled);
    EXPECT_EQ(ClassifyCharset("../../etc/passwd"), CharsetKind::kUnlabelled);
    EXPECT_EQ(ClassifyCharset(std::string(41, 'A')), CharsetKind::kUnlabelled);
    EXPECT_EQ(ClassifyCharset("\"iso-8859-1\""), CharsetKind::kIconv);
    EXPECT_EQ(ClassifyCharset("utf-8*ja"), CharsetKind::kUtf8);
    EXPECT_FALSE(IsKnownCharset(""));
    EXPECT_TRUE(IsKnownCharset("us-ascii"));
}

TEST(UnicodeColumns, WidthsCountClustersAndNeverSplitThem) {
    struct Case {
        const char* label;
        std::string text;
        size_t columns;
    };
    const std::vector<Case> cases = {
        {"ascii", "abc", 3},
        {"japanese", "日本語ｶﾅ", 8},        // as many as its CP932 bytes
        {"greekInJapaneseText", "α×§", 6},  // CP932's double-byte symbols
        {"latin", "Café", 4},
        {"combiningMark", "e\u0301x", 2},
        {"emoji", "😀", 2},
        {"zwjFamily", "👨\u200D👩\u200D👧", 2},
        {"flag", "🇯🇵", 2},
        {"skinTone", "👍🏽", 2},
        {"variationSelector", "☺\uFE0F", 1},
        {"hangul", "한국어", 6},
        {"loneCombiningMark", "\u0301", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DisplayColumns(c.text), c.columns) << c.label;
    }
    const std::string family = "a👨\u200D👩\u200D👧b";
    EXPECT_EQ(CutToColumns(family, 1), 1U);
    EXPECT_EQ(CutToColumns(family, 2), 1U);  // the cluster needs two columns
    EXPECT_EQ(CutToColumns(family, 3), family.size() - 1);
    EXPECT_EQ(CutToColumns("e\u0301e\u0301", 1), 3U);
    EXPECT_EQ(CutToColumns("日本", 3), 3U);
}

}  // namespace
}  // namespace Korvel::Unicode
