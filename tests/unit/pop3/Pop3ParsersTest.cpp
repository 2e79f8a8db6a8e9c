// The engine's text rules that need no server: MakeLengthString, the partial
// description of a Content-Type field, and the count of a status line.
#include <gtest/gtest.h>

#include <string>

#include "pop3/Pop3Core.h"

namespace Korvel::Test {
namespace {

struct LengthCase {
    const char* label;
    std::string in;
    std::size_t length;
    std::string out;
};

class MakeLength : public testing::TestWithParam<LengthCase> {};

TEST_P(MakeLength, CutsOrPads) {
    std::string text = GetParam().in;
    Pop3Core::MakeLengthString(text, GetParam().length);
    EXPECT_EQ(text, GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MakeLength,
    testing::Values(LengthCase{"Pads", " Hello", 10, " Hello    "},
                    LengthCase{"Cuts", "abcdef", 3, "abc"},
                    // テス is 4 columns, as its CP932 form is 4 bytes.
                    LengthCase{"WideCharacterCutBecomesABlank", "aテス", 4, "aテ "},
                    LengthCase{"WholeCharacterKept", "テス", 4, "テス"},
                    LengthCase{"CutInsideCharacter", "テス", 3, "テ "},
                    LengthCase{"HalfWidthKanaIsOneColumn", "ｱｲ", 1, "ｱ"},
                    LengthCase{"LatinAccentsAreOneColumn", "Café crème", 6, "Café c"},
                    LengthCase{"EmojiIsTwoColumns", "😀😀", 3, "😀 "},
                    LengthCase{"CombiningMarkStaysWithItsLetter", "e\u0301e\u0301", 1, "e\u0301"},
                    LengthCase{"Empty", "", 2, "  "}),
    [](const auto& info) { return std::string(info.param.label); });

struct PartialCase {
    const char* label;
    const char* field;
    bool fragment;
    const char* id;
    int16_t number;
    int16_t total;
};

class PartialContentType : public testing::TestWithParam<PartialCase> {};

TEST_P(PartialContentType, IsParsed) {
    const PartialCase& c = GetParam();
    PartialDescription partial;
    EXPECT_EQ(Pop3Core::ParsePartialContentType(c.field, partial), c.fragment);
    EXPECT_EQ(partial.id, c.id);
    EXPECT_EQ(partial.number, c.number);
    EXPECT_EQ(partial.total, c.total);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PartialContentType,
    testing::Values(
        PartialCase{"AsSmtpWritesIt",
                    "Content-Type: message/partial; number=2; total=3; id=\"MessagePartial1@x\"",
                    true, "\"MessagePartial1@x\"", 2, 3},
        PartialCase{"AnyCase", "CONTENT-TYPE: Message/Partial; ID=abc; NUMBER= 1; TOTAL=1", true,
                    "abc;", 1, 1},
        PartialCase{"QuotedIdWithParameterAfterIt",
                    "Content-Type: message/partial; id=\"q@x\"; number=1; total=2", true,
                    "\"q@x\";", 1, 2},
        PartialCase{"OtherType", "Content-Type: text/plain; charset=us-ascii", false, "", 0, 0},
        PartialCase{"NoSemicolon", "Content-Type: message/partial", false, "", 0, 0},
        PartialCase{"OtherField", "X-Type: message/partial; number=1; total=1", false, "", 0, 0},
        PartialCase{"NumberZero", "Content-Type: message/partial; number=0; total=6; id=a", false,
                    "", 0, 0},
        PartialCase{"NumberAboveTotal", "Content-Type: message/partial; number=7; total=6; id=a",
                    false, "", 0, 0},
        PartialCase{"NoTotal", "Content-Type: message/partial; number=1; id=a", false, "", 0, 0},
        PartialCase{"HugeTotalSaturates",
                    "Content-Type: message/partial; number=40000; total=99999999; id=a", true, "a",
                    32767, 32767}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Pop3StatusLine, CountAfterStatusSaturates) {
    EXPECT_EQ(Pop3Core::CountAfterStatus("+OK 3 1200"), 3);
    EXPECT_EQ(Pop3Core::CountAfterStatus("+OK"), 0);
    EXPECT_EQ(Pop3Core::CountAfterStatus("+OK 99999999"), 32767);
    EXPECT_EQ(Pop3Core::CountAfterStatus("+OK -3"), 0);
}

}  // namespace
}  // namespace Korvel::Test
