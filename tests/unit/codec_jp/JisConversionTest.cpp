// Shift-JIS <-> ISO-2022-JP converters and the half-width katakana widening.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

// Shift-JIS of 日本, and its ISO-2022-JP pair bytes.
const std::string kNihonSjis = "\x93\xFA\x96\x7B";
const std::string kEscJis = "\x1B$B";
const std::string kEscAscii = "\x1B(B";

std::string ToJis(const std::string& sjis) {
    std::vector<char> out(sjis.size() * 8 + 1, '\x55');
    const long n = CUtil::iConvSJIStoJIS(sjis.c_str(), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

std::string ToSjis(const std::string& jis) {
    std::vector<char> out(jis.size() + 1, '\x55');
    const long n = CUtil::lConvJIStoSJIS(jis.c_str(), out.data());
    EXPECT_EQ(out[n], '\0');
    EXPECT_LE(static_cast<size_t>(n), jis.size());
    return std::string(out.data(), n);
}

std::string Widen(const std::string& sjis) {
    std::vector<char> out(sjis.size() * 2 + 1, '\x55');
    const long n = CUtil::ConvHankakuToZenkaku(sjis.c_str(), out.data());
    EXPECT_EQ(out[n], '\0');
    return std::string(out.data(), n);
}

struct Bounded {
    std::string out;
    long consumed;
};

Bounded ToJisBounded(const std::string& sjis, long limit, HankakuKanaConversionValues option) {
    std::vector<char> out(limit + 1, '\x55');
    long consumed = -1;
    const long n = CUtil::iConvSJIStoJIS(sjis.c_str(), out.data(), &consumed, limit, option);
    EXPECT_LE(n, limit);
    EXPECT_EQ(out[n], '\0');
    return {std::string(out.data(), n), consumed};
}

TEST(JisConversion, NihonAbcRoundTrip) {
    const std::string jis = ToJis(kNihonSjis + "abc");
    EXPECT_EQ(jis, kEscJis + "F|K\\" + kEscAscii + "abc");
    EXPECT_EQ(jis.size(), 13U);
    EXPECT_EQ(ToSjis(jis), kNihonSjis + "abc");
}

struct ToJisCase {
    const char* label;
    std::string sjis;
    std::string jis;
};

class SjisToJis : public testing::TestWithParam<ToJisCase> {};

TEST_P(SjisToJis, UnboundedForm) {
    EXPECT_EQ(ToJis(GetParam().sjis), GetParam().jis);
}

TEST_P(SjisToJis, BoundedFormWithRoomToSpareIsTheSame) {
    const ToJisCase& c = GetParam();
    const Bounded b = ToJisBounded(c.sjis, 8 * static_cast<long>(c.sjis.size()) + 8, tkKanaConv);
    EXPECT_EQ(b.out, c.jis);
    EXPECT_EQ(b.consumed, static_cast<long>(c.sjis.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SjisToJis,
    testing::Values(
        ToJisCase{"empty", "", ""}, ToJisCase{"ascii", "abc\r\n", "abc\r\n"},
        ToJisCase{"kanjiAtEnd", "a" + kNihonSjis, "a" + kEscJis + "F|K\\" + kEscAscii},
        ToJisCase{"twoRuns", kNihonSjis + " " + kNihonSjis,
                  kEscJis + "F|K\\" + kEscAscii + " " + kEscJis + "F|K\\" + kEscAscii},
        // ｶﾞ -> ガ (83 4B = JIS 25 2C); ﾊﾟ -> パ (83 70 = 25 51); ｳﾞ -> ヴ (83 94 = 25 74).
        ToJisCase{"voicedKana", "\xB6\xDE", kEscJis + "%," + kEscAscii},
        ToJisCase{"semiVoicedKana", "\xCA\xDF", kEscJis + "%Q" + kEscAscii},
        ToJisCase{"vu", "\xB3\xDE", kEscJis + "%t" + kEscAscii},
        // ｱﾞ: ア then the spacing mark ゛ (81 4A = JIS 21 2B).
        ToJisCase{"markThatCannotCombine", "\xB1\xDE", kEscJis + "%\"!+" + kEscAscii},
        // A lead byte before a byte outside 40-FC ("0" here) is copied inside the run.
        ToJisCase{"loneLead",
                  "\x93"
                  "0",
                  kEscJis + "\x93" + kEscAscii + "0"},
        ToJisCase{"leadAtEnd", "a\x93", "a" + kEscJis + "\x93" + kEscAscii},
        // F0-FC are no lead bytes for the converter; they are copied as plain bytes.
        ToJisCase{"ibmLeadIsPlain", "\xFA\x40", "\xFA\x40"}),
    [](const testing::TestParamInfo<ToJisCase>& info) { return info.param.label; });

struct ToSjisCase {
    const char* label;
    std::string jis;
    std::string sjis;
};

class JisToSjis : public testing::TestWithParam<ToSjisCase> {};

TEST_P(JisToSjis, Converts) {
    EXPECT_EQ(ToSjis(GetParam().jis), GetParam().sjis);
}

TEST_P(JisToSjis, WorksInPlace) {
    std::string buffer = GetParam().jis;
    const long n = CUtil::lConvJIStoSJIS(buffer.c_str(), buffer.data());
    EXPECT_EQ(std::string(buffer.data(), n), GetParam().sjis);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JisToSjis,
    testing::Values(ToSjisCase{"olderEdition", "\x1B$@F|K\\\x1B(Bx", kNihonSjis + "x"},
                    ToSjisCase{"romanIgnoredInAscii", "a\x1B(Jb", "ab"},
                    ToSjisCase{"romanEndsDoubleByte", "\x1B$BF|\x1B(JF|",
                               "\x93\xFA"
                               "F|"},
                    ToSjisCase{"halfWidthRun", "\x1B(I6^\x1B(Ba",
                               "\xB6\xDE"
                               "a"},
                    ToSjisCase{"halfWidthTakesRomanAndLineBreaks", "\x1B(I1\x1B(J\r\n",
                               "\xB1\x9B\xA8\xCA\x8D\x8A"},
                    ToSjisCase{"halfWidthKeepsAByteThatWouldBecomeZero",
                               "\x1B(I1\x80\xC1"
                               "a",
                               "\xB1\x80\x41\xE1"},
                    ToSjisCase{"unterminatedRun", "\x1B$BF|K\\", kNihonSjis},
                    ToSjisCase{"lineBreakInRunCopied", "\x1B$BF|\r\nK\\", "\x93\xFA\r\n\x96\x7B"},
                    ToSjisCase{"oddByteInRunCopied", "\x1B$BF|K",
                               "\x93\xFA"
                               "K"},
                    ToSjisCase{"otherEscapeCopied", "\x1B$BF|\x1Bx", "\x93\xFA\x1Bx"},
                    ToSjisCase{"escapeCutShortAtEnd", "ab\x1B(", "ab\x1B("},
                    ToSjisCase{"escapeAloneAtEnd", "ab\x1B", "ab\x1B"}),
    [](const testing::TestParamInfo<ToSjisCase>& info) { return info.param.label; });

TEST(JisConversion, BoundedStopsBeforeACharacterThatDoesNotFit) {
    const std::string text = kNihonSjis + kNihonSjis;
    Bounded b = ToJisBounded(text, 9, tkKanaConv);
    EXPECT_EQ(b.out, kEscJis + "F|" + kEscAscii);
    EXPECT_EQ(b.consumed, 2);
    b = ToJisBounded(text, 10, tkKanaConv);
    EXPECT_EQ(b.out, kEscJis + "F|K\\" + kEscAscii);
    EXPECT_EQ(b.consumed, 4);
}

TEST(JisConversion, BoundedRoomTable) {
    struct Case {
        std::string sjis;
        long limit;
        std::string out;
        long consumed;
    };
    const std::vector<Case> cases = {
        // Entering the run needs 8 bytes for a character, 7 for a lone lead byte.
        {kNihonSjis, 7, "", 0},
        {kNihonSjis, 8, kEscJis + "F|" + kEscAscii, 2},
        {"\x93"
         "0",
         6, "", 0},
        {"\x93"
         "0",
         7, kEscJis + "\x93" + kEscAscii, 1},
        // Leaving the run before an ASCII byte needs 3, the byte itself 1 more.
        {"\x93\xFA"
         "a",
         8, kEscJis + "F|" + kEscAscii, 2},
        {"\x93\xFA"
         "a",
         9, kEscJis + "F|" + kEscAscii + "a", 3},
        // Inside the run a lone lead byte needs 4.
        {"\x93\xFA\x93", 8, kEscJis + "F|" + kEscAscii, 2},
        {"\x93\xFA\x93", 9, kEscJis + "F|\x93" + kEscAscii, 3},
        // A combined kana counts its mark as consumed.
        {"\xB6\xDE"
         "x",
         9, kEscJis + "%," + kEscAscii + "x", 3},
        {"abc", 2, "ab", 2},
        {"abc", 0, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sjis) + " limit " + std::to_string(c.limit));
        const Bounded b = ToJisBounded(c.sjis, c.limit, tkKanaConv);
        EXPECT_EQ(b.out, c.out);
        EXPECT_EQ(b.consumed, c.consumed);
    }
}

TEST(JisConversion, NoConversionOptionReplacesEachKanaByteWithASpace) {
    struct Case {
        std::string sjis;
        long limit;
        std::string out;
        long consumed;
    };
    const std::vector<Case> cases = {
        {"\xB6\xDE", 100, "  ", 2},
        {"a\xB1z", 100, "a z", 3},
        {kNihonSjis + "\xB6\xDE", 100, kEscJis + "F|K\\" + kEscAscii + "  ", 6},
        // Leaving the run before the space needs 4, the space itself 2.
        {"\x93\xFA\xB6", 8, kEscJis + "F|" + kEscAscii, 2},
        {"\x93\xFA\xB6", 9, kEscJis + "F|" + kEscAscii, 2},
        {"\x93\xFA\xB6", 10, kEscJis + "F|" + kEscAscii + " ", 3},
        {"a\xB6", 2, "a", 1},
        {"a\xB6", 3, "a ", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.sjis) + " limit " + std::to_string(c.limit));
        const Bounded b = ToJisBounded(c.sjis, c.limit, tkKanaNoConv);
        EXPECT_EQ(b.out, c.out);
        EXPECT_EQ(b.consumed, c.consumed);
    }
}

TEST(JisConversion, BoundedChunksResumeExactlyAndJoinToTheUnboundedResult) {
    std::string text;
    for (int i = 0; i < 200; ++i) {
        text += kNihonSjis +
                "ab\xB6\xDE\xCA\xDF"
                "c\r\n\x93";
    }
    const std::string whole = ToJis(text);
    std::string joined;
    const char* p = text.c_str();
    std::vector<char> out(1001);
    while (*p != '\0') {
        long consumed = 0;
        const long n = CUtil::iConvSJIStoJIS(p, out.data(), &consumed, 1000, tkKanaConv);
        ASSERT_GT(consumed, 0);
        const std::string chunk(out.data(), n);
        // Every chunk is well formed on its own: it ends outside the double-byte run.
        if (chunk.find('\x1B') != std::string::npos) {
            EXPECT_EQ(chunk.substr(chunk.rfind('\x1B'), 3), kEscAscii);
        }
        joined += chunk;
        p += consumed;
    }
    // The chunks differ from the whole only by escape pairs at the cuts.
    EXPECT_EQ(ToSjis(joined), ToSjis(whole));
}

struct WidenCase {
    const char* label;
    std::string in;
    std::string out;
};

class HankakuToZenkaku : public testing::TestWithParam<WidenCase> {};

TEST_P(HankakuToZenkaku, Widens) {
    EXPECT_EQ(Widen(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HankakuToZenkaku,
    testing::Values(
        WidenCase{"ka", "\xB6", "\x83\x4A"}, WidenCase{"ga", "\xB6\xDE", "\x83\x4B"},
        WidenCase{"to", "\xC4\xDE", "\x83\x68"}, WidenCase{"tsuVoiced", "\xC2\xDE", "\x83\x64"},
        WidenCase{"ba", "\xCA\xDE", "\x83\x6F"}, WidenCase{"pa", "\xCA\xDF", "\x83\x70"},
        WidenCase{"po", "\xCE\xDF", "\x83\x7C"}, WidenCase{"vu", "\xB3\xDE", "\x83\x94"},
        WidenCase{"aWithMark", "\xB1\xDE", "\x83\x41\x81\x4A"},
        WidenCase{"kaWithSemiMark", "\xB6\xDF", "\x83\x4A\x81\x4B"},
        WidenCase{"marksAlone", "\xDE\xDF", "\x81\x4A\x81\x4B"},
        WidenCase{"punctuation", "\xA1\xA2\xA3\xA4\xA5\xB0",
                  "\x81\x42\x81\x75\x81\x76\x81\x41\x81\x45\x81\x5B"},
        WidenCase{"wo n", "\xA6\xDD", "\x83\x92\x83\x93"},
        // A lead byte keeps its next byte, even a kana byte.
        WidenCase{"leadProtectsNext", "\x82\xB6", "\x82\xB6"},
        WidenCase{"leadAtEnd", "a\x82", "a\x82"},
        // F0-FC are not lead bytes here, so the byte after is examined.
        WidenCase{"fcNotLead", "\xFC\xB6", "\xFC\x83\x4A"},
        WidenCase{"otherBytes", "a\x80\xA0\xFF", "a\x80\xA0\xFF"}),
    [](const testing::TestParamInfo<WidenCase>& info) {
        std::string name = info.param.label;
        for (char& c : name) {
            c = c == ' ' ? '_' : c;
        }
        return name;
    });

TEST(HankakuToZenkaku, EveryKanaHasAFullWidthForm) {
    for (int c = 0xA1; c <= 0xDF; ++c) {
        const std::string wide = Widen(std::string(1, static_cast<char>(c)));
        ASSERT_EQ(wide.size(), 2U) << c;
        EXPECT_TRUE(wide[0] == '\x81' || wide[0] == '\x83') << c;
    }
}

}  // namespace
}  // namespace Korvel
