// The listing's flag bits and entries: the format language with its widths,
// folded values, wide characters and clusters at the cut, numbering, and fields
// the header lacks.
#include "imap4/Imap4ListFormat.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

struct FlagCase {
    std::string line;
    int32_t bits;
};

TEST(ParseFlagsTest, SumsTheListBits) {
    const std::vector<FlagCase> cases = {
        {"* 1 FETCH (FLAGS (\\Seen \\Answered) BODY[HEADER] {10}\r\n", 10},
        {"* 1 FETCH (FLAGS (\\Recent) BODY[HEADER] {10}\r\n", 4},
        {"* 1 FETCH (BODY[HEADER] {10}\r\n", 0},
        {"* 1 FETCH (FLAGS () BODY[HEADER] {10}\r\n", 0},
        {"* 2 FETCH (FLAGS (\\Deleted \\Seen \\Recent \\Answered \\Flagged \\Draft))\r\n", 63},
        {"* 2 fetch (flags (\\seen $Junk \\SeenX))\r\n", 2},
        {"* 2 FETCH (UID 7 FLAGS (\\Flagged))\r\n", 16},
        // a backslash after the FLAGS list is no flag
        {"* 2 FETCH (FLAGS (\\Draft) BODY[HEADER.FIELDS (\\Seen)] {3}\r\n", 32},
    };
    for (const FlagCase& c : cases) {
        EXPECT_EQ(ParseFlags(c.line), c.bits) << c.line;
    }
}

struct EntryCase {
    const char* label;
    std::string format;
    std::string header;
    bool numbering;
    int32_t position;
    std::string entry;
};

const std::string kKanji = "会議";

TEST(BuildListEntryTest, ExpandsTheFormat) {
    const std::vector<EntryCase> cases = {
        {"cut", "%Subject:/10|", "Subject: Hello World\r\n", false, 1, "Hello Worl|"},
        {"padded", "%Subject:/10|", "Subject: Hi\r\n", false, 1, "Hi        |"},
        {"missing field", "%Subject:/10|", "From: a\r\n", false, 1, "          |"},
        {"numbering", "%Subject:/2", "Subject: ab\r\n", true, 3, "3 ab"},
        {"folded", "%Subject:/8|", "Subject: ab\r\n cd\r\n", false, 1, "abcd    |"},
        {"folded with tab", "%Subject:/8|", "Subject: ab\r\n\tcd\r\n", false, 1, "abcd    |"},
        {"double-byte at the cut", "%Subject:/3|", "Subject: " + kKanji + "\r\n", false, 1, "会 |"},
        {"any case, later line", "[%from:/5]", "Subject: s\r\nFROM: alice@x\r\n", false, 1,
         "[alice]"},
        {"several fields", "%Date:/3 %From:/2", "From: bob\r\nDate: Mon\r\n", false, 1, "Mon bo"},
        {"no slash ends the entry", "a%Subject:", "Subject: x\r\n", false, 1, "a"},
        {"width 0 ends the entry", "a%Subject:/0b", "Subject: x\r\n", false, 1, "a"},
        {"name must match at line start", "%Subject:/4|", "X-Subject: no\r\n", false, 1, "    |"},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(BuildListEntry(c.format, c.header, c.numbering, c.position), c.entry) << c.label;
    }
}

// Widths count display columns: a wide character (East Asian W or F) takes two,
// any other one; a character with its combining marks, a zero-width-joiner
// sequence and a flag pair are never split.
TEST(BuildListEntryTest, WidthsCountDisplayColumns) {
    const std::vector<EntryCase> cases = {
        {"latin accents", "%S:/6|", "S: Café crème\r\n", false, 1, "Café c|"},
        // letters Shift-JIS holds in two bytes take two columns, as they always have
        {"cyrillic", "%S:/5|", "S: Привет\r\n", false, 1, "Пр |"},
        {"cyrillic beyond shift-jis", "%S:/5|", "S: Звіт\r\n", false, 1, "Зві|"},
        {"korean", "%S:/5|", "S: 한국어\r\n", false, 1, "한국 |"},
        {"half-width katakana", "%S:/3|", "S: ｶﾀｶﾅ\r\n", false, 1, "ｶﾀｶ|"},
        {"japanese mixed with ascii", "%S:/7|", "S: a会議bc\r\n", false, 1, "a会議bc|"},
        {"emoji at the cut", "%S:/5|", "S: 😀😀😀\r\n", false, 1, "😀😀 |"},
        {"combining marks stay with their letter", "%S:/2|", "S: e\u0301e\u0301e\r\n", false, 1,
         "e\u0301e\u0301|"},
        {"a zwj family is one wide cluster", "%S:/3|", "S: 👨‍👩‍👧x\r\n", false, 1,
         "👨‍👩‍👧x|"},
        {"a flag is one wide cluster", "%S:/3|", "S: 🇯🇵🇫🇷\r\n", false, 1, "🇯🇵 |"},
        {"folded emoji", "%S:/4|", "S: 😀\r\n 😀x\r\n", false, 1, "😀😀|"},
        {"padding after wide text", "%S:/8|", "S: 日本\r\n", false, 1, "日本    |"},
    };
    for (const EntryCase& c : cases) {
        EXPECT_EQ(BuildListEntry(c.format, c.header, c.numbering, c.position), c.entry) << c.label;
    }
}

TEST(BuildListEntryTest, HugeWidthIsBounded) {
    const std::string entry = BuildListEntry("%S:/99999999999999999999", "S: v\r\n", false, 1);
    EXPECT_EQ(entry.size(), kMaxFieldWidth);
}

}  // namespace
}  // namespace Korvel
