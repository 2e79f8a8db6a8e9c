#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Korvel::Platform {
namespace {

using namespace std::string_literals;

struct ConversionCase {
    const char* label;
    std::string utf8;
    std::string cp932;
};

class RoundTrip : public testing::TestWithParam<ConversionCase> {};

TEST_P(RoundTrip, BothDirections) {
    EXPECT_EQ(Utf8ToCp932(GetParam().utf8), GetParam().cp932);
    EXPECT_EQ(Cp932ToUtf8(GetParam().cp932), GetParam().utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RoundTrip,
    testing::Values(ConversionCase{"empty", "", ""},
                    ConversionCase{"ascii", "Subject: test", "Subject: test"},
                    // CP932 keeps the backslash and the tilde as ASCII (Shift_JIS would not).
                    ConversionCase{"backslashTilde", "C:\\dir~1", "C:\\dir~1"},
                    ConversionCase{"hiraganaKanji", "日本語のメール",
                                   "\x93\xfa\x96\x7b\x8c\xea\x82\xcc\x83\x81\x81\x5b\x83\x8b"},
                    // 0x95 0x5C: the trail byte of "表" is the ASCII backslash.
                    ConversionCase{"trailBackslash", "表示", "\x95\x5c\x8e\xa6"},
                    ConversionCase{"halfWidthKana", "ｱｲｳ", "\xb1\xb2\xb3"},
                    ConversionCase{"necSpecial", "①", "\x87\x40"},
                    ConversionCase{"ibmExtension", "髙", "\xfb\xfc"},
                    ConversionCase{"fullWidthBrackets", "（RemoteHost）",
                                   "\x81\x69RemoteHost\x81\x6a"},
                    ConversionCase{"embeddedZero", "a\0b"s, "a\0b"s}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter) {
    struct {
        const char* label;
        std::string utf8;
        std::string cp932;
    } const cases[] = {
        {"euroSign", "1€", "1?"},
        {"emoji", "a\xF0\x9F\x98\x80z", "a?z"},
        {"hangul", "한글", "??"},
        {"strayContinuationByte", "a\x80z", "a?z"},
        {"invalidLeadByte", "\xFFok", "?ok"},
        {"cutSequenceAtEnd", "ok\xE6\x97", "ok??"},
        {"surrogateCodePoint", "\xED\xA0\x80!", "?!"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8ToCp932(c.utf8), c.cp932) << c.label;
    }
}

TEST(CodePage, UndefinedCp932CodesBecomeTheDefaultCharacter) {
    struct {
        const char* label;
        std::string cp932;
        std::string utf8;
    } const cases[] = {
        {"unassignedRow", "\x85\x40x", "?x"},
        {"leadAtEnd", "ab\x82", "ab?"},
        {"leadWithoutTrail", "\x82\x0a", "?\n"},
        {"undefinedSingleByte", "\xa0z", "?z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Cp932ToUtf8(c.cp932), c.utf8) << c.label;
    }
}

TEST(CodePage, LongTextsConvertWhole) {
    std::string utf8;
    std::string cp932;
    for (int i = 0; i < 5000; ++i) {
        utf8 += "あA";
        cp932 +=
            "\x82\xa0"
            "A";
    }
    EXPECT_EQ(Utf8ToCp932(utf8), cp932);
    EXPECT_EQ(Cp932ToUtf8(cp932), utf8);
}

TEST(CodePage, ThreadsConvertIndependently) {
    std::vector<std::thread> threads;
    threads.reserve(4);
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 2000; ++i) {
                if (Utf8ToCp932("日本") != "\x93\xfa\x96\x7b" || Cp932ToUtf8("\x93\xfa") != "日") {
                    ++failures[static_cast<size_t>(t)];
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(4, 0));
}

TEST(HostText, ValidUtf8IsConvertedAndAnythingElseIsTakenAsCp932) {
    struct Case {
        const char* label;
        std::string bytes;
        std::string engine;
    };
    const Case cases[] = {
        {"ascii stays", "plain text\r\n", "plain text\r\n"},
        {"utf-8 converted", "日本", "\x93\xfa\x96\x7b"},
        {"byte-order mark dropped", "\xEF\xBB\xBF日本", "\x93\xfa\x96\x7b"},
        {"no CP932 code: ?", "日\xF0\x9F\x98\x80", "\x93\xfa?"},
        {"shift-jis kept", "\x93\xfa\x96\x7b", "\x93\xfa\x96\x7b"},
        {"overlong form is no utf-8", "a\xC0\xAF", "a\xC0\xAF"},
        {"surrogate is no utf-8", "\xED\xA0\x80", "\xED\xA0\x80"},
        {"cut short is no utf-8", "\xE6\x97", "\xE6\x97"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(HostTextToCp932(c.bytes), c.engine);
    }
    EXPECT_TRUE(IsValidUtf8("\xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(IsValidUtf8("\xF4\x90\x80\x80"));
}

}  // namespace
}  // namespace Korvel::Platform
