// Line readers and small text functions: getLine, getLineInBody, trimToSemiColon,
// removeTagAndEOL, EatLastDot, IsIPAddress.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CUtil.h"

namespace Korvel {
namespace {

std::string Str(const CString& s) {
    return std::string(s, static_cast<size_t>(s.GetLength()));
}

TEST(GetLine, JoinsContinuationLinesAndReportsTheOccupiedLength) {
    struct Case {
        std::string in;
        std::string line;
        int consumed;
    };
    const std::vector<Case> cases = {
        // Unfolding removes the line break only (RFC 5322 section 2.2.3).
        {"Subject: a\r\n\tb\r\nTo: c", "Subject: a\tb\r\n", 16},
        {"A: 1\r\n 2\r\n\t3\r\nB: x", "A: 1 2\t3\r\n", 14},
        {"a\n b\nc", "a b\n", 5},
        {"a\r\n  b\r\n", "a  b\r\n", 8},
        {"last line", "last line", 9},
        {"\r\n\r\nbody", "\r\n", 2},
        {"", "", 0},
    };
    for (const Case& c : cases) {
        int consumed = -1;
        EXPECT_EQ(Str(CUtil::getLine(c.in.c_str(), consumed)), c.line) << c.in;
        EXPECT_EQ(consumed, c.consumed) << c.in;
        EXPECT_EQ(Str(CUtil::getLine(c.in.c_str())), c.line);
    }
    const std::string text = "Subject: a\r\n\tb\r\nTo: c";
    int consumed = 0;
    CUtil::getLine(text.c_str(), consumed);
    EXPECT_EQ(Str(CUtil::getLine(text.c_str() + consumed)), "To: c");
}

TEST(GetLine, CutsAnOverLongLineButConsumesAllOfIt) {
    const std::string longPart(20000, 'x');
    const std::string text = "X: " + longPart + "\r\n\t" + longPart + "\r\nNext: y\r\n";
    int consumed = 0;
    const CString line = CUtil::getLine(text.c_str(), consumed);
    EXPECT_EQ(line.GetLength(), CUtil::kMaxLineLength);
    EXPECT_EQ(Str(line), text.substr(0, CUtil::kMaxLineLength));
    EXPECT_EQ(Str(CUtil::getLine(text.c_str() + consumed)), "Next: y\r\n");
}

TEST(GetLineInBody, DropsOneLeadingDot) {
    EXPECT_EQ(Str(CUtil::getLineInBody("..x\r\nnext")), ".x\r\n");
    EXPECT_EQ(Str(CUtil::getLineInBody(".\r\n")), "\r\n");
    EXPECT_EQ(Str(CUtil::getLineInBody("abc")), "abc");
    EXPECT_EQ(Str(CUtil::getLineInBody(" a\r\n b")), " a\r\n");
    const std::string longLine(20000, 'y');
    EXPECT_EQ(CUtil::getLineInBody(longLine.c_str()).GetLength(), CUtil::kMaxLineLength);
}

TEST(TrimToSemiColon, TakesAParameterValue) {
    struct Case {
        const char* in;
        const char* out;
    };
    const std::vector<Case> cases = {
        {"  \"xyz\"; charset=x", "xyz"},
        {" ;x", ""},
        {"'v'\r\nnext", "v"},
        {"a b\r\n\tc;d", "a bc"},
        {"\"a\tb\"", "ab"},
        {"value", "value"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Str(CUtil::trimToSemiColon(c.in)), c.out) << c.in;
    }
}

TEST(RemoveTagAndEOL, ReturnsTheValueAndCutsTheLineEnd) {
    std::string line = "Subject:   hello\r\n";
    char* value = CUtil::removeTagAndEOL(line.data(), 7);
    EXPECT_STREQ(value, "hello");
    EXPECT_EQ(line[16], '\0');
    std::string bare = "To: a\n";
    EXPECT_STREQ(CUtil::removeTagAndEOL(bare.data(), 2), "a");
    // A line shorter than its tag and colon has the empty value, inside the line.
    std::string shortLine = "TO\r\n";
    value = CUtil::removeTagAndEOL(shortLine.data(), 2);
    EXPECT_STREQ(value, "");
    EXPECT_GE(value, shortLine.data());
    EXPECT_LE(value, shortLine.data() + 2);
    std::string tiny = "X";
    EXPECT_STREQ(CUtil::removeTagAndEOL(tiny.data(), 10), "");
}

TEST(EatLastDot, CutsThePop3Terminator) {
    struct Case {
        std::string in;
        std::string out;
    };
    const std::vector<Case> cases = {{"ab\r\n.\r\n", "ab\r\n"}, {".\r\n", ""},
                                     {"\r\n", "\r\n"},          {"ab.\r\n", "ab"},
                                     {"ab\r\n", "ab\r\n"},      {"", ""}};
    for (const Case& c : cases) {
        std::string buffer = c.in;
        CUtil::EatLastDot(buffer.data());
        EXPECT_EQ(std::string(buffer.c_str()), c.out) << c.in;
    }
}

TEST(IsIPAddress, AnyLetterMakesAName) {
    EXPECT_EQ(CUtil::IsIPAddress("192.168.0.1"), 1);
    EXPECT_EQ(CUtil::IsIPAddress(""), 1);
    EXPECT_EQ(CUtil::IsIPAddress("::1"), 1);
    EXPECT_EQ(CUtil::IsIPAddress("mail1"), 0);
    EXPECT_EQ(CUtil::IsIPAddress("10.0.0.x"), 0);
    EXPECT_EQ(CUtil::IsIPAddress("\x93\xFA"), 1);
}

}  // namespace
}  // namespace Korvel
