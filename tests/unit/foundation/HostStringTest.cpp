#include "foundation/HostString.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace Korvel {
namespace {

using namespace std::string_literals;

std::string Bytes(const CString& text) {
    return {static_cast<const char*>(text), static_cast<size_t>(text.GetLength())};
}

struct ConversionCase {
    const char* label;
    std::string host;
    std::string engine;
};

void PrintTo(const ConversionCase& c, std::ostream* os) {
    *os << c.label;
}

class HostToEngine : public testing::TestWithParam<ConversionCase> {};

TEST_P(HostToEngine, ToCStringAndToMBStringAgree) {
    CString cstr("previous");
    HostString::ToCString(GetParam().host, cstr);
    EXPECT_EQ(Bytes(cstr), GetParam().engine);

    // The buffer has exactly the documented room; the byte after it must stay.
    const size_t capacity = HostString::MBStringCapacity(GetParam().host);
    std::vector<char> buffer(capacity + 1, '#');
    HostString::ToMBString(GetParam().host, buffer.data());
    EXPECT_EQ(std::string(buffer.data()), GetParam().engine);
    EXPECT_EQ(buffer[capacity], '#');
}

INSTANTIATE_TEST_SUITE_P(
    Strings, HostToEngine,
    testing::Values(ConversionCase{"empty", "", ""},
                    ConversionCase{"ascii", "mail.example.jp", "mail.example.jp"},
                    // Engine text is UTF-8: every character stays.
                    ConversionCase{"threeJapanese", "日本語", "日本語"},
                    ConversionCase{"halfWidthKana", "ｶﾅ", "ｶﾅ"},
                    ConversionCase{"euroSign", "a€b", "a€b"},
                    ConversionCase{"outsideBmp", "x\xF0\x9F\x93\xA7y", "x\xF0\x9F\x93\xA7y"},
                    ConversionCase{"invalidAmongValid", "日\xFF本", "日?本"},
                    ConversionCase{"invalidUtf8", "\x80\x80\x80", "???"},
                    ConversionCase{"cutSequences", "\xE6\x97\xE6", "???"},
                    ConversionCase{"endsAtZeroByte", "ab\0cd"s, "ab"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(HostString, AbsentLeavesTheTargetUnchanged) {
    CString cstr("keep");
    HostString::ToCString(std::nullopt, cstr);
    EXPECT_EQ(Bytes(cstr), "keep");
    char buffer[] = "keep";
    HostString::ToMBString(std::nullopt, buffer);
    EXPECT_STREQ(buffer, "keep");
}

TEST(HostString, EmptyMakesTheTargetEmpty) {
    CString cstr("keep");
    HostString::ToCString(std::string(), cstr);
    EXPECT_EQ(cstr.GetLength(), 0);
    char buffer[] = "keep";
    HostString::ToMBString(std::string(), buffer);
    EXPECT_STREQ(buffer, "");
}

TEST(HostString, NullBufferIsLeftAlone) {
    HostString::ToMBString(std::string("x"), nullptr);
}

TEST(HostString, LengthCountsUtf16Units) {
    struct {
        std::string host;
        size_t length;
    } const cases[] = {
        {"", 0}, {"abc", 3}, {"日本語", 3}, {"\xF0\x9F\x93\xA7", 2}, {"\x80z", 2}, {"\xE6\x97", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HostString::Length(c.host), c.length) << c.host;
        EXPECT_EQ(HostString::MBStringCapacity(c.host), 3 * c.length + 1);
    }
}

TEST(HostString, EngineTextBackToHost) {
    EXPECT_EQ(HostString::FromMBString("日本 \xF0\x9F\x98\x80"), "日本 \xF0\x9F\x98\x80");
    EXPECT_EQ(HostString::FromMBString("C:\\x~"), "C:\\x~");
    EXPECT_EQ(HostString::FromMBString("\x85\x40"), "?@");
    EXPECT_EQ(HostString::FromMBString(""), "");
    EXPECT_EQ(HostString::FromMBString(nullptr), "");
}

TEST(HostString, OutOfMemoryErrorSaysSo) {
    const HostStringOutOfMemory error;
    EXPECT_STREQ(error.what(), "out of memory");
    const std::bad_alloc& base = error;
    EXPECT_STREQ(base.what(), "out of memory");
}

}  // namespace
}  // namespace Korvel
