#include "platform/Format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace Korvel::Platform {
namespace {

TEST(Format, FormatsLikePrintfWhenItFits) {
    std::array<char, 32> buffer{};
    EXPECT_EQ(FormatBounded(buffer, "RCPT TO:<%s> %d", "a@b", -1), 16);
    EXPECT_STREQ(buffer.data(), "RCPT TO:<a@b> -1");
}

TEST(Format, CutsAtTheBufferSize) {
    struct {
        size_t size;
        const char* text;
        std::string expected;
    } const cases[] = {
        {1, "abc", ""},
        {3, "abc", "ab"},
        {4, "abc", "abc"},
        // A cut that would keep part of あ (E3 81 82) drops all of it.
        {3, "a\xE3\x81\x82", "a"},
        {4, "a\xE3\x81\x82", "a"},
        {5, "a\xE3\x81\x82", "a\xE3\x81\x82"},
        // A four-byte character (😀) is kept whole or not at all.
        {4, "\xF0\x9F\x98\x80z", ""},
        {5, "\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80"},
        {6, "\xF0\x9F\x98\x80z", "\xF0\x9F\x98\x80z"},
        // A stray continuation byte is a character of its own: the cut may follow it.
        {3, "\x80\x80\x80", "\x80\x80"},
    };
    for (const auto& c : cases) {
        std::array<char, 8> buffer{};
        buffer.fill('x');
        const int stored = FormatBounded(std::span<char>(buffer.data(), c.size), "%s", c.text);
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.size << ' ' << c.text;
        EXPECT_EQ(stored, static_cast<int>(c.expected.size()));
    }
}

TEST(Format, TheWsprintfLimitKeeps1023Bytes) {
    std::array<char, kFormatLimit> buffer{};
    const std::string longText(5000, 'z');
    EXPECT_EQ(FormatBounded(buffer, "%s", longText.c_str()), 1023);
    EXPECT_EQ(std::string(buffer.data()), longText.substr(0, 1023));
}

TEST(Format, EmptyBufferStoresNothing) {
    EXPECT_EQ(FormatBounded(std::span<char>(), "%d", 5), 0);
}

}  // namespace
}  // namespace Korvel::Platform
