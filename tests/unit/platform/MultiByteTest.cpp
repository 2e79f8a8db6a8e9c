#include "platform/MultiByte.h"

#include <gtest/gtest.h>

#include <string>

namespace Korvel::Platform {
namespace {

std::string Upper(std::string text) {
    MbsUpper(reinterpret_cast<unsigned char*>(text.data()));
    return text;
}

std::string Lower(std::string text) {
    MbsLower(reinterpret_cast<unsigned char*>(text.data()));
    return text;
}

int Compare(const std::string& a, const std::string& b) {
    const int result = MbsCompare(reinterpret_cast<const unsigned char*>(a.c_str()),
                                  reinterpret_cast<const unsigned char*>(b.c_str()));
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

struct CaseCase {
    const char* label;
    std::string input;
    std::string upper;
    std::string lower;
};

class MultiByteCase : public testing::TestWithParam<CaseCase> {};

TEST_P(MultiByteCase, MapsOnlySingleByteLetters) {
    EXPECT_EQ(Upper(GetParam().input), GetParam().upper);
    EXPECT_EQ(Lower(GetParam().input), GetParam().lower);
}

// 0x82 0x61 is the full-width "Ｂ" (trail byte 'a'); 0x83 0x41 is "ア" (trail
// byte 'A'); 0xB1 is the half-width "ｱ", a single byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, MultiByteCase,
    testing::Values(CaseCase{"ascii", "Hello, World 09", "HELLO, WORLD 09", "hello, world 09"},
                    CaseCase{"trailLowerA", "a\x82\x61z", "A\x82\x61Z", "a\x82\x61z"},
                    CaseCase{"trailUpperA", "Q\x83\x41q", "Q\x83\x41Q", "q\x83\x41q"},
                    CaseCase{"halfWidthKana", "\xB1x", "\xB1X", "\xB1x"},
                    CaseCase{"loneLeadAtEnd", "b\x83", "B\x83", "b\x83"},
                    CaseCase{"empty", "", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(MultiByte, NullTextIsLeftAlone) {
    EXPECT_EQ(MbsUpper(nullptr), nullptr);
    EXPECT_EQ(MbsLower(nullptr), nullptr);
}

TEST(MultiByte, ComparesWholeCharacters) {
    struct {
        std::string a, b;
        int expected;
    } const cases[] = {
        {"abc", "abc", 0},
        {"abc", "abd", -1},
        {"abc", "ab", 1},
        {"", "", 0},
        {"A", "a", -1},  // case-sensitive
        // A double-byte character has a larger code than any single byte, so the
        // half-width 0xB1 sorts before the full-width space 0x81 0x40 although its
        // first byte is larger.
        {"\xB1", "\x81\x40", -1},
        {"\x82\x60", "\x82\x61", -1},
        {"\x83\x41x", "\x83\x41x", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Compare(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
        EXPECT_EQ(Compare(c.b, c.a), -c.expected);
    }
}

TEST(MultiByte, LeadByteRanges) {
    for (int b = 0; b < 256; ++b) {
        const bool expected = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsLeadByte(static_cast<unsigned char>(b)), expected) << b;
    }
}

}  // namespace
}  // namespace Korvel::Platform
