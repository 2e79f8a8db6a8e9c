// The FETCH data reader: every value form of RFC 3501 (literal, quoted string with
// its escapes, NIL, numbers and atoms, lists across literals), item names with
// sections and partial ranges, lookups that ignore case and quotes, and the
// responses that do not read (refused whole, so no caller takes half of them).
#include "imap4/Imap4FetchData.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Korvel {
namespace {

struct ItemCase {
    const char* label;
    std::vector<std::string> lines;
    std::vector<std::string> literals;
    std::string name;  // the item looked up
    FetchValue::Form form;
    std::string text;
};

class FetchItems : public testing::TestWithParam<ItemCase> {};

TEST_P(FetchItems, ReadsTheValueInItsForm) {
    const ItemCase& c = GetParam();
    Imap4Response response;
    response.lines = c.lines;
    response.literals = c.literals;
    const std::optional<FetchData> data = ReadFetchData(response);
    ASSERT_TRUE(data);
    const FetchValue* value = data->Find(c.name);
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->form, c.form);
    EXPECT_EQ(value->Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, FetchItems,
    testing::Values(
        ItemCase{"Literal",
                 {"* 1 FETCH (BODY[1] {5}\r\n", ")\r\n"},
                 {std::string("a\r\nb\0", 5)},
                 "BODY[1]",
                 FetchValue::Form::Literal,
                 std::string("a\r\nb\0", 5)},
        ItemCase{"Quoted",
                 {"* 1 FETCH (BODY[1] \"say \\\"hi\\\" \\\\ \")\r\n"},
                 {},
                 "body[1]",
                 FetchValue::Form::Quoted,
                 "say \"hi\" \\ "},
        ItemCase{"EmptyQuoted",
                 {"* 1 FETCH (BODY[1] \"\")\r\n"},
                 {},
                 "BODY[1]",
                 FetchValue::Form::Quoted,
                 ""},
        ItemCase{"Nil", {"* 1 FETCH (BODY[1] nil)\r\n"}, {}, "BODY[1]", FetchValue::Form::Nil, ""},
        ItemCase{"Number",
                 {"* 12 FETCH (RFC822.SIZE 4096 UID 9)\r\n"},
                 {},
                 "UID",
                 FetchValue::Form::Atom,
                 "9"},
        ItemCase{"SectionWithAList",
                 {"* 1 FETCH (BODY[HEADER.FIELDS (\"Content-Type\")] {4}\r\n", ")\r\n"},
                 {"x\r\n\r"},
                 "BODY[HEADER.FIELDS (CONTENT-TYPE)]",
                 FetchValue::Form::Literal,
                 "x\r\n\r"},
        ItemCase{"PartialRange",
                 {"* 1 FETCH (BODY[]<0> {2}\r\n", ")\r\n"},
                 {"ab"},
                 "BODY[]<0>",
                 FetchValue::Form::Literal,
                 "ab"},
        ItemCase{"ListAcrossALiteral",
                 {"* 1 FETCH (ENVELOPE (NIL {3}\r\n", " \"x\") UID 4)\r\n"},
                 {"abc"},
                 "UID",
                 FetchValue::Form::Atom,
                 "4"},
        ItemCase{"FlagsList",
                 {"* 1 FETCH (FLAGS (\\Seen \\Deleted))\r\n"},
                 {},
                 "FLAGS",
                 FetchValue::Form::List,
                 "\\Seen \\Deleted"},
        ItemCase{"SecondOfTwoLiterals",
                 {"* 1 FETCH (BODY[1] {1}\r\n", " BODY[2] {2}\r\n", ")\r\n"},
                 {"a", "bc"},
                 "BODY[2]",
                 FetchValue::Form::Literal,
                 "bc"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(FetchDataTest, ResponsesThatDoNotReadAreRefusedWhole) {
    const std::vector<std::vector<std::string>> unreadable = {
        {"* 1 FETCH (BODY[1] \"unclosed)\r\n"},
        {"* 1 FETCH (BODY[1] {5}\r\n"},  // the literal is missing
        {"* 1 FETCH (BODY[1] (a (b)\r\n"},
        {"* 1 FETCH (BODY[1 x)\r\n"},
        {"* 1 FETCH (BODY[1])\r\n"},  // a name without a value
        {"* 1 FETCH BODY[1] x\r\n"},
        {"* 0 FETCH (UID 1)\r\n"},
        {"* 1 EXISTS\r\n"},
        {"tk2 OK (UID 1)\r\n"},
    };
    for (const auto& lines : unreadable) {
        SCOPED_TRACE(lines.front());
        Imap4Response response;
        response.lines = lines;
        EXPECT_FALSE(ReadFetchData(response));
    }
}

TEST(FetchDataTest, UidIsANumberFromOne) {
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
        {"UID 1", 1U},
        {"UID 4294967295", 4294967295U},
        {"UID 0", std::nullopt},
        {"UID 4294967296", std::nullopt},
        {"UID x1", std::nullopt},
        {"FLAGS ()", std::nullopt},
    };
    for (const auto& [items, uid] : cases) {
        SCOPED_TRACE(items);
        Imap4Response response;
        response.lines = {"* 3 FETCH (" + items + ")\r\n"};
        const std::optional<FetchData> data = ReadFetchData(response);
        ASSERT_TRUE(data);
        EXPECT_EQ(data->number, 3);
        EXPECT_EQ(data->Uid(), uid);
    }
}

}  // namespace
}  // namespace Korvel
