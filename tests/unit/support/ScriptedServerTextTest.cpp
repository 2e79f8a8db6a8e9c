// The texts of the scripted server's reports: escaping and the difference view.
#include <gtest/gtest.h>

#include <string>

#include "support/ScriptedServer.h"

namespace Korvel::Test {
namespace {

struct TextCase {
    const char* label;
    std::string input;
    std::string expected;
};

void PrintTo(const TextCase& c, std::ostream* out) {
    *out << c.label;
}

class EscapeBytesTest : public testing::TestWithParam<TextCase> {};

TEST_P(EscapeBytesTest, ShowsEveryByte) {
    EXPECT_EQ(EscapeBytes(GetParam().input), GetParam().expected);
}

const TextCase kEscapeCases[] = {
    {"Printable", "MAIL FROM:<a@b>", "MAIL FROM:<a@b>"},
    {"LineEnds", "a\r\nb\nc\r", "a\\r\\nb\\nc\\r"},
    {"NulAndTab", std::string("x\0\ty", 4), "x\\0\\ty"},
    {"QuoteAndBackslash", "\"\\", "\\\"\\\\"},
    {"ControlAndHighBytes", "\x1b$B\x82\xa0\x7f", "\\x1B$B\\x82\\xA0\\x7F"},
};

INSTANTIATE_TEST_SUITE_P(Cases, EscapeBytesTest, testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The caret line under a difference `column` characters into an unescaped window.
std::string Caret(std::size_t column) {
    return std::string(std::string_view("  received: \"").size() + column, ' ') + "^";
}

TEST(DescribeDifference, PointsAtTheFirstDifferentByte) {
    EXPECT_EQ(DescribeDifference("EHLO a\r\n", "EHLO a\n"),
              "  first difference at offset 6\n"
              "  expected: \"EHLO a\\r\\n\"\n"
              "  received: \"EHLO a\\n\"\n" +
                  Caret(6));
}

TEST(DescribeDifference, SaysWhenTheReceivedBytesStopShortOrRunOn) {
    EXPECT_EQ(DescribeDifference("QUIT\r\n", "QU"),
              "  received only 2 of 6 expected bytes (offset 2)\n"
              "  expected: \"QUIT\\r\\n\"\n"
              "  received: \"QU\"\n" +
                  Caret(2));
    EXPECT_EQ(DescribeDifference("OK", "OK!"),
              "  received 1 byte(s) more than expected, from offset 2\n"
              "  expected: \"OK\"\n"
              "  received: \"OK!\"\n" +
                  Caret(2));
    EXPECT_EQ(DescribeDifference("same", "same"), "  no difference");
}

TEST(DescribeDifference, ShowsOnlyTheSurroundingsOfALongDifference) {
    const std::string expected = std::string(1000, 'a') + "X" + std::string(1000, 'b');
    const std::string received = std::string(1000, 'a') + "Y" + std::string(1000, 'b');
    const std::string text = DescribeDifference(expected, received);
    EXPECT_NE(text.find("first difference at offset 1000"), std::string::npos) << text;
    EXPECT_LT(text.size(), 400U) << text;
    const std::string window = std::string(48, 'a') + "X" + std::string(47, 'b');
    EXPECT_NE(text.find("  expected: ...\"" + window + "\"..."), std::string::npos) << text;
    // The caret stands under the X.
    const std::size_t expectedLine = text.find("  expected: ");
    const std::size_t caretLine = text.rfind('\n') + 1;
    EXPECT_EQ(text.find('X', expectedLine) - expectedLine, text.find('^') - caretLine);
}

TEST(DescribeDifference, AlignsTheCaretAfterEscapedBytes) {
    const std::string text = DescribeDifference("\r\n\r\nA", "\r\n\r\nB");
    const std::size_t received = text.find("  received: ");
    const std::size_t caretLine = text.rfind('\n') + 1;
    EXPECT_EQ(text.find('B', received) - received, text.find('^') - caretLine) << text;
}

TEST(UnstuffDots, RemovesOneLeadingDotPerLine) {
    EXPECT_EQ(UnstuffDots("..a\r\n.\r\nb.c\r\n...\r\n"), ".a\r\n\r\nb.c\r\n..\r\n");
    EXPECT_EQ(UnstuffDots(""), "");
}

}  // namespace
}  // namespace Korvel::Test
