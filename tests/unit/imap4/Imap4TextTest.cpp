// The engine's text helpers, the literal announcement rule and how command values
// are written, on their own.
#include <gtest/gtest.h>

#include <string>

#include "imap4/Imap4Command.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Response.h"

namespace Korvel::Test {
namespace {

TEST(Imap4Text, ParseMailCountTakesExistsRecentAndUnseen) {
    struct Case {
        const char* line;
        int32_t mails, recents, unseen;
    };
    const Case kCases[] = {
        {"* 172 EXISTS\r\n", 172, -1, -1},
        {"* 1 RECENT\r\n", -1, 1, -1},
        {"* OK [UNSEEN 12] first unseen\r\n", -1, -1, 12},
        {"* 99999999999 EXISTS\r\n", INT32_MAX, -1, -1},
        {"EXISTS\r\n", 0, -1, -1},
        {"* 3 FETCH (FLAGS ())\r\n", -1, -1, -1},
        {"\r\n", -1, -1, -1},
        {"", -1, -1, -1},
        {"* OK [UNSEEN", -1, -1, 0},
    };
    for (const Case& c : kCases) {
        Imap4Core core;
        core.m_lNumOfMails = core.m_lNumOfRecents = core.m_lNumOfUnseen = -1;
        core.ParseMailCount(c.line);
        EXPECT_EQ(core.m_lNumOfMails, c.mails) << c.line;
        EXPECT_EQ(core.m_lNumOfRecents, c.recents) << c.line;
        EXPECT_EQ(core.m_lNumOfUnseen, c.unseen) << c.line;
    }
}

TEST(Imap4Text, LiteralIsAnnouncedOnlyRightBeforeTheLineEnd) {
    struct Case {
        const char* line;
        int32_t size;
        bool announced;
    };
    const Case kCases[] = {
        {"* 1 FETCH (RFC822.HEADER {310}\r\n", 310, true},
        {"* 1 FETCH (RFC822.HEADER NIL)\r\n", 0, false},
        {"* 1 FETCH (ENVELOPE (\"a {12} b\"))\r\n", 0, false},
        {"* 1 FETCH (X {12} Y)\r\n", 0, false},
        {"* LIST () \"/\" {0}\r\n", 0, true},
        {"{}\r\n", 0, false},
        {"{1a}\r\n", 0, false},
        {"x {+5}\r\n", 0, false},
        {"x {99999999999999}\r\n", INT32_MAX, true},
        {"x {7}", 7, true},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Imap4Core::GetSizeFromResponse(c.line), c.size) << c.line;
        EXPECT_EQ(AnnouncedLiteralSize(c.line).has_value(), c.announced) << c.line;
    }
}

TEST(Imap4Text, TrimKeepsNameCharacters) {
    struct Case {
        std::string text;
        bool includeSpace;
        std::string trimmed;
    };
    const Case kCases[] = {
        {"{310}\r\n", false, "310"},
        {"\"text/plain\"", false, "text/plain"},
        {"\"My Box (old)\"\r\n", true, "My Box (old)"},
        {"[Archive]/Sent\\#!日,+_.&-", false, "Archive/Sent日,+_.&-"},
        // characters beyond ASCII stay whole, and an ASCII byte after one is judged alone
        {"\"Grüße 😀 [한국]\"", true, "Grüße 😀 한국"},
        {"日[\\]", false, "日"},
    };
    for (const Case& c : kCases) {
        std::string text = c.text;
        if (c.includeSpace) {
            Imap4Core::TrimStringIncludeSpace(text);
        } else {
            Imap4Core::TrimString(text);
        }
        EXPECT_EQ(text, c.trimmed) << c.text;
    }
}

TEST(Imap4Text, FieldsOfALine) {
    const std::string line = "* 12 FETCH (BODY[2.MIME] {310}\r\n";
    EXPECT_EQ(Imap4Core::ParseNthString(line, 1), "");  // "*" is trimmed away
    EXPECT_EQ(Imap4Core::ParseNthString(line, 2), "12");
    EXPECT_EQ(Imap4Core::ParseNthString(line, 3), "FETCH");
    EXPECT_EQ(Imap4Core::ParseNthString(line, 4), "BODY2.MIME");  // no ")" follows
    EXPECT_EQ(Imap4Core::ParseNthString(line, 5), "310");
    EXPECT_EQ(Imap4Core::ParseNthString(line, 9), "");
    const std::string list = "* LIST (\\HasNoChildren \\Marked) \"/\" \"My \\\"Box\\\"\"\r\n";
    EXPECT_EQ(Imap4Core::ParseQuotedNthString(list, 5), "My Box");
    EXPECT_EQ(Imap4Core::ParseQuotedNthString("* LIST () \" \" \"a b\"\r\n", 5), "a b");
    EXPECT_EQ(Imap4Core::ParseQuotedNthString("* LIST () \"/\" INBOX\r\n", 5), "INBOX");
    EXPECT_EQ(Imap4Core::ParseQuotedNthString(std::string(40000, ' ') + "x", 1), "x");
    // A line that ends right after a ")" or inside a quoted field has no more fields.
    EXPECT_EQ(Imap4Core::ParseQuotedNthString("* LIST (\\x)", 5), "");
    EXPECT_EQ(Imap4Core::ParseNthString("* LIST (x)", 4), "");
    EXPECT_EQ(Imap4Core::ParseQuotedNthString("* LIST \"open", 5), "");
}

TEST(Imap4Text, PositionsAndTokens) {
    const char* text = "a b\tc d";
    EXPECT_STREQ(Imap4Core::SkipObjects(text, 2), "c d");
    EXPECT_STREQ(Imap4Core::SkipObjects(text, 9), "");
    EXPECT_STREQ(Imap4Core::FindLeftPh("x (y) z"), "(y) z");
    EXPECT_STREQ(Imap4Core::FindRightPh("x (y) z"), ") z");
    EXPECT_STREQ(Imap4Core::FindLeftPh("none"), "");
    EXPECT_EQ(Imap4Core::GetToken("\"text\" rest"), "text");
    EXPECT_EQ(Imap4Core::GetToken("\"open"), "open");
    EXPECT_EQ(Imap4Core::GetToken("plain"), "");
}

TEST(Imap4Command, ValuesAreAtomsQuotedStringsOrLiterals) {
    using Form = Imap4Command::Form;
    struct Case {
        std::string value;
        Form astring;
        Form pattern;
    };
    const Case kCases[] = {
        {"INBOX", Form::Atom, Form::Atom},
        {"a]b", Form::Atom, Form::Atom},
        {"%", Form::Quoted, Form::Atom},
        {"*/x", Form::Quoted, Form::Atom},
        {"", Form::Quoted, Form::Quoted},
        {"a b", Form::Quoted, Form::Quoted},
        {"a\"b", Form::Quoted, Form::Quoted},
        {"(x)", Form::Quoted, Form::Quoted},
        {"{5}", Form::Quoted, Form::Quoted},
        {"\x7f", Form::Quoted, Form::Quoted},
        {"\x93\xfa", Form::Literal, Form::Literal},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(Imap4Command::AStringForm(c.value), c.astring) << c.value;
        EXPECT_EQ(Imap4Command::ListPatternForm(c.value), c.pattern) << c.value;
    }
}

TEST(Imap4Command, PiecesEndAtEachLiteral) {
    Imap4Command command("LOGIN");
    command.AString("\x93\xfa", Imap4Secrecy::Secret).AString("a b", Imap4Secrecy::Secret);
    const std::vector<Imap4Command::Piece> pieces = command.Pieces();
    ASSERT_EQ(pieces.size(), 2U);
    EXPECT_EQ(pieces[0].line, "LOGIN {2}\r\n");
    EXPECT_EQ(pieces[0].literal, "\x93\xfa");
    EXPECT_TRUE(pieces[0].literalSecret);
    EXPECT_EQ(pieces[1].line, " \"a b\"\r\n");
    ASSERT_TRUE(pieces[1].lineSecret.has_value());
    EXPECT_EQ(pieces[1].lineSecret->offset, 1U);
    EXPECT_TRUE(command.IsSafe());
    EXPECT_FALSE(Imap4Command("X").AString("a\rb").IsSafe());
    EXPECT_FALSE(Imap4Command("X").ListPattern(std::string("\0", 1)).IsSafe());
    EXPECT_FALSE(Imap4Command("X\n").IsSafe());
    EXPECT_TRUE(Imap4Command("X").Literal(std::string("\r\n\0", 3)).IsSafe());
}

}  // namespace
}  // namespace Korvel::Test
