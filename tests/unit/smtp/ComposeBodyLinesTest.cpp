// Cutting a body into DATA lines: line ends, the 998-byte cut, Shift-JIS
// characters at the cut, the room kept for the stuffing dot, and ISO-2022-JP
// conversion with its output limit.
#include "smtp/SmtpBodyLines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

const std::string kEsc = "\x1b";
const std::string kToJis = kEsc + "$B";
const std::string kToAscii = kEsc + "(B";
const std::string kNihon = "\x93\xfa\x96\x7b";  // 日本 in Shift-JIS
const std::string kNihonJis = "\x46\x7c\x4b\x5c";

std::vector<std::string> Cut(const std::string& body, BodyCutOptions options = {}) {
    BodyLineCutter cutter(body, options);
    std::vector<std::string> pieces;
    std::string_view piece;
    while (cutter.Next(piece)) {
        pieces.emplace_back(piece);
    }
    return pieces;
}

BodyCutOptions Unconverted() {
    BodyCutOptions options;
    options.convertToJis = false;
    return options;
}

struct CutCase {
    const char* label;
    std::string body;
    std::vector<std::string> pieces;
};

class BodyCutTable : public testing::TestWithParam<CutCase> {};

TEST_P(BodyCutTable, GivesTheWireLines) {
    EXPECT_EQ(Cut(GetParam().body), GetParam().pieces);
    EXPECT_EQ(Cut(GetParam().body, Unconverted()), GetParam().pieces)
        << "ASCII text comes out the same without conversion";
}

INSTANTIATE_TEST_SUITE_P(
    LineEnds, BodyCutTable,
    testing::Values(CutCase{"Empty", "", {}}, CutCase{"CrLf", "one\r\ntwo\r\n", {"one", "two"}},
                    CutCase{"LastLineWithoutEnd", "one\r\ntwo", {"one", "two"}},
                    CutCase{"LoneCrThenLoneLf", "a\rb\nc", {"a", "b", "c"}},
                    CutCase{"LfThenCrIsTwoEnds", "a\n\rb", {"a", "", "b"}},
                    CutCase{"EmptyLinesKept", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
                    CutCase{"OnlyALineEnd", "\r\n", {""}},
                    CutCase{"Cut2500",
                            std::string(2500, 'x'),
                            {std::string(998, 'x'), std::string(998, 'x'), std::string(504, 'x')}},
                    CutCase{"ExactlyTheCutThenLineEnd",
                            std::string(998, 'x') + "\r\nz",
                            {std::string(998, 'x'), "z"}},
                    CutCase{"DotLineKeepsRoomForItsStuffing",
                            "." + std::string(1500, 'x'),
                            {"." + std::string(996, 'x'), std::string(504, 'x')}},
                    CutCase{"CutPieceStartingWithDot",
                            std::string(998, 'x') + ".y",
                            {std::string(998, 'x'), ".y"}},
                    CutCase{"DotLineOfExactlyTheCut",
                            "." + std::string(996, 'x') + "\r\nz",
                            {"." + std::string(996, 'x'), "z"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BodyCut, LeadByteAtTheCutStartsTheNextPiece) {
    const std::string body = std::string(997, 'a') + kNihon;
    EXPECT_EQ(Cut(body, Unconverted()), (std::vector<std::string>{std::string(997, 'a'), kNihon}));
    EXPECT_EQ(Cut(body),
              (std::vector<std::string>{std::string(997, 'a'), kToJis + kNihonJis + kToAscii}));
}

TEST(BodyCut, ConvertsShiftJisToIso2022Jp) {
    EXPECT_EQ(Cut(kNihon + "abc\r\n" + kNihon),
              (std::vector<std::string>{kToJis + kNihonJis + kToAscii + "abc",
                                        kToJis + kNihonJis + kToAscii}));
}

TEST(BodyCut, InputTheConversionLeavesOverStartsTheNextLine) {
    // 499 characters fill the 998-byte cut but need 1004 bytes as ISO-2022-JP:
    // 496 fit (3 + 992 + 3), the last three follow on a line of their own, then "z".
    std::string line;
    for (int i = 0; i < 249; ++i) {
        line += kNihon;
    }
    line += "\x93\xfa";  // 日
    const auto pieces = Cut(line + "\r\nz");
    ASSERT_EQ(pieces.size(), 3U);
    EXPECT_EQ(pieces[0].size(), 998U);
    EXPECT_EQ(pieces[0].substr(0, 3), kToJis);
    EXPECT_EQ(pieces[0].substr(995), kToAscii);
    EXPECT_EQ(pieces[1], kToJis + kNihonJis + "\x46\x7c" + kToAscii);
    EXPECT_EQ(pieces[2], "z");
}

TEST(BodyCut, DotLineConvertsWithinOneByteLess) {
    std::string line = ".";
    for (int i = 0; i < 250; ++i) {
        line += kNihon;
    }
    const auto pieces = Cut(line);
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0].size(), 997U) << "the dot the writer adds makes it 998";
}

TEST(BodyCut, HalfWidthKatakanaWidenedOrBlankedByTheOption) {
    const std::string kana = "\xb6\xde";  // ｶﾞ
    EXPECT_EQ(Cut(kana), (std::vector<std::string>{kToJis + "\x25\x2c" + kToAscii}));
    BodyCutOptions noConv;
    noConv.kanaOption = tkKanaNoConv;
    EXPECT_EQ(Cut(kana, noConv), (std::vector<std::string>{"  "}));
}

TEST(BodyCut, PartialSenderCutAt4095WithAnOutputLimit) {
    BodyCutOptions options = Unconverted();
    options.inputCut = 4095;
    const auto pieces = Cut(std::string(2500, 'x'), options);
    EXPECT_EQ(pieces, (std::vector<std::string>{std::string(998, 'x'), std::string(998, 'x'),
                                                std::string(504, 'x')}));
}

TEST(LengthOnWholeCharacter, DropsOnlyADanglingLeadByte) {
    EXPECT_EQ(LengthOnWholeCharacter("ab\x93", 3), 2U);
    EXPECT_EQ(LengthOnWholeCharacter("a\x93\xfa", 3), 3U);
    EXPECT_EQ(LengthOnWholeCharacter("\x93\x93", 2), 2U) << "the second is a trail byte";
    EXPECT_EQ(LengthOnWholeCharacter("a\xb6", 2), 2U) << "half-width kana are single bytes";
}

}  // namespace
}  // namespace Korvel
