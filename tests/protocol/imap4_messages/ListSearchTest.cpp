// ListMail and Search against scripted servers: entries and flag bits of the
// listing examples, lines that arrive between the responses (EXISTS, EXPUNGE,
// flag-only FETCH), FLAGS before the header literal, a header item without data,
// the Japanese criteria on the wire, and criteria refused before sending.
#include <functional>
#include <string>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

const std::string kQuickList = "tk2 FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])\r\n";

std::string HeaderResponse(int number, std::string_view flags, std::string_view header) {
    return "* " + std::to_string(number) + " FETCH (FLAGS (" + std::string(flags) +
           ") BODY[HEADER.FIELDS.NOT (RECEIVED)] " + Literal(header) + ")\r\n";
}

class ListMailTest : public MessagesTest {};

TEST_F(ListMailTest, EntriesAndFlagsWithUnsolicitedLinesBetween) {
    Script script = Greeted();
    script.Expect(kQuickList)
        .Send(HeaderResponse(1, "\\Seen \\Answered", "Subject: Hello World\r\n\r\n"))
        .Send("* 4 EXISTS\r\n* 3 FETCH (FLAGS (\\Deleted))\r\n")
        .Send(HeaderResponse(2, "\\Recent", "From: a@b\r\nSubject: Hi\r\n\r\n"))
        .Send("* 9 EXPUNGE\r\n* 1 RECENT\r\n")
        .Send(HeaderResponse(3, "", "From: x\r\n\r\n"))
        .SendLine("tk2 OK done");
    Start(std::move(script));
    imap.SetListMailFormat("%Subject:/10|");
    imap.SetNumbering(true);
    int32_t count = 0;
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(count, entries, flags), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(entries,
              (std::vector<std::string>{"1 Hello Worl|", "2 Hi        |", "3           |"}));
    EXPECT_EQ(flags, (std::vector<int32_t>{10, 4, 0}));
    Finish();
}

TEST_F(ListMailTest, JapaneseSubjectAndFullHeaderWithoutQuickList) {
    // Subject: 会議 as an ISO-2022-JP encoded word, in a field two characters wide
    const std::string header =
        "Received: from x\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 1:* (FLAGS BODY.PEEK[HEADER])\r\n")
        .Send("* 1 FETCH (FLAGS (\\Flagged \\Draft) BODY[HEADER] " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    imap.SetListMailFormat("[%subject:/5]");
    imap.SetQuickList(false);
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"[会議 ]"}));
    EXPECT_EQ(flags, (std::vector<int32_t>{48}));
    Finish();
}

TEST_F(ListMailTest, HeaderItemWithoutDataFailsAndTheNextCommandStartsClean) {
    Script script = Greeted();
    script.Expect(kQuickList)
        .SendLine("* 1 FETCH (FLAGS () BODY[HEADER.FIELDS.NOT (RECEIVED)] NIL)")
        .Send(HeaderResponse(2, "", "Subject: late\r\n\r\n"))
        .SendLine("tk2 OK done")
        .Dialogue(R"(
            C: tk3 NOOP
            S: tk3 OK noop
        )");
    Start(std::move(script));
    imap.SetListMailFormat("%Subject:/4");
    Imap4::OptionalList entries = std::vector<std::string>{"kept"};
    Imap4::OptionalNumbers flags;
    EXPECT_EQ(imap.ListMail(entries, flags), 2018);
    EXPECT_EQ(entries, (std::vector<std::string>{"kept"}));
    EXPECT_FALSE(flags);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

TEST_F(ListMailTest, EntriesAreNumberedAndOrderedByTheirOwnMessageNumbers) {
    // answered 3, 1, 2; message 1's header comes as a quoted string
    Script script = Greeted();
    script.Expect(kQuickList)
        .Send(HeaderResponse(3, "\\Seen", "Subject: third\r\n\r\n"))
        .Send("* 1 FETCH (FLAGS () BODY[HEADER.FIELDS.NOT (RECEIVED)] \"Subject: first\")\r\n")
        .Send(HeaderResponse(2, "\\Flagged", "Subject: second\r\n\r\n"))
        .SendLine("tk2 OK done");
    Start(std::move(script));
    imap.SetListMailFormat("%Subject:/6");
    imap.SetNumbering(true);
    int32_t count = 0;
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(count, entries, flags), 0);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(entries, (std::vector<std::string>{"1 first ", "2 second", "3 third "}));
    EXPECT_EQ(flags, (std::vector<int32_t>{0, 16, 2}));
    Finish();
}

struct EmptyCase {
    const char* label;
    std::function<int16_t(Imap4&)> run;
};

class EmptyMailbox : public MessagesTest, public testing::WithParamInterface<EmptyCase> {};

TEST_P(EmptyMailbox, AnOperationOnAllOfItSendsNothing) {
    Script script = Greeted(R"(
        C: tk2 SELECT INBOX
        S: * 0 EXISTS
        S: * OK [UIDVALIDITY 7] ok
        S: tk2 OK [READ-WRITE] selected
        C: tk3 NOOP
        S: tk3 OK
    )");
    Start(std::move(script));
    imap.SetListMailFormat("%Subject:/6");
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(GetParam().run(imap), 0);
    EXPECT_EQ(imap.Noop(), 0);  // the next command is the next thing sent
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Operations, EmptyMailbox,
    testing::Values(EmptyCase{"ListMail",
                              [](Imap4& imap) {
                                  int32_t count = 9;
                                  Imap4::OptionalList entries;
                                  Imap4::OptionalNumbers flags;
                                  const int16_t status = imap.ListMail(count, entries, flags);
                                  EXPECT_EQ(count, 0);
                                  EXPECT_EQ(entries, std::vector<std::string>{});
                                  EXPECT_EQ(flags, std::vector<int32_t>{});
                                  return status;
                              }},
                    EmptyCase{"FetchMail",
                              [](Imap4& imap) {
                                  const int16_t status = imap.FetchMail("1:*", "(FLAGS)");
                                  EXPECT_EQ(imap.Result().value_or("?"), "");
                                  return status;
                              }},
                    EmptyCase{"Store",
                              [](Imap4& imap) { return imap.Store("1:*", "+FLAGS (\\Seen)"); }},
                    EmptyCase{"DeleteMail", [](Imap4& imap) { return imap.DeleteMail("*"); }},
                    EmptyCase{"Copy", [](Imap4& imap) { return imap.Copy("1:*", "Archive"); }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(MessagesTest, SearchOfTwentyThousandNumbersIsReadWhole) {
    std::string line = "* SEARCH";
    std::vector<int32_t> expected;
    for (int32_t n = 1; n <= 20000; ++n) {
        line += " " + std::to_string(n);
        expected.push_back(n);
    }
    Script script = Greeted();
    script.Expect("tk2 SEARCH ALL\r\n").SendLine(line).SendLine("tk2 OK done");
    Start(std::move(script));
    Imap4::OptionalNumbers results;
    int32_t count = 0;
    ASSERT_EQ(imap.Search("ALL", results, count), 0);
    EXPECT_EQ(count, 20000);
    EXPECT_EQ(results, expected);
    Finish();
}

TEST_F(ListMailTest, NoFormatFailsWithoutSending) {
    Start(Greeted());
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    EXPECT_EQ(imap.ListMail(entries, flags), 2015);
    Finish();
    EXPECT_EQ(Sent(), "");
}

struct SearchCase {
    const char* label;
    std::string criteria;
    std::string command;  // after "tk2 "
};

class SearchWire : public MessagesTest, public testing::WithParamInterface<SearchCase> {};

TEST_P(SearchWire, SendsTheCriteria) {
    Script script = Greeted();
    script.Expect("tk2 " + GetParam().command + "\r\n").SendLine("tk2 OK done");
    Start(std::move(script));
    Imap4::OptionalNumbers results;
    int32_t count = -1;
    EXPECT_EQ(imap.Search(GetParam().criteria, results, count), 0);
    EXPECT_EQ(results, std::vector<int32_t>{});
    EXPECT_EQ(count, 0);
    Finish();
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, SearchWire,
    testing::Values(
        SearchCase{"plain", "ALL", "SEARCH ALL"},
        // 会議: ESC $ B 2q D D ESC ( B, sent as a quoted string
        SearchCase{"japanese", "SUBJECT 会議",
                   "SEARCH CHARSET ISO-2022-JP SUBJECT \"\x1b$B2q5D\x1b(B\""},
        SearchCase{"japanese quoted with ascii words", "UNSEEN SUBJECT \"会議 x\" FROM a",
                   "SEARCH CHARSET ISO-2022-JP UNSEEN SUBJECT \"\x1b$B2q5D\x1b(B x\" FROM a"},
        // JIS bytes that are a quote or a backslash are escaped: ◆ is 0x22 0x21, 本 0x4B 0x5C
        SearchCase{"escaped jis bytes", "BODY ◆本",
                   "SEARCH CHARSET ISO-2022-JP BODY \"\x1b$B\\\"!K\\\\\x1b(B\""},
        // Russian letters are JIS X 0208 characters, and so is the Windows form of ～
        SearchCase{"russian", "SUBJECT Отчёт",
                   "SEARCH CHARSET ISO-2022-JP SUBJECT \"\x1b$B'0'd'i'W'd\x1b(B\""},
        SearchCase{"windows wave dash", "TEXT ～",
                   "SEARCH CHARSET ISO-2022-JP TEXT \"\x1b$B!A\x1b(B\""},
        // a word of half-width katakana alone goes widened, never as raw 8-bit bytes
        SearchCase{"half-width katakana", "SUBJECT ｶﾅ",
                   "SEARCH CHARSET ISO-2022-JP SUBJECT \"\x1b$B%+%J\x1b(B\""}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.label; *p != '\0'; ++p) {
            name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        }
        return name;
    });

TEST_F(MessagesTest, SearchResultsSkipUnsolicitedLines) {
    Script script = Greeted();
    script.Expect("tk2 SEARCH UNSEEN\r\n")
        .Send("* 5 EXISTS\r\n* SEARCH 2 84\r\n* 1 EXPUNGE\r\n* SEARCH 882 (MODSEQ 7)\r\n")
        .Send("* 3 FETCH (FLAGS (\\Seen))\r\n* SEARCH\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    Imap4::OptionalNumbers results;
    int32_t count = 0;
    ASSERT_EQ(imap.Search("UNSEEN", results, count), 0);
    EXPECT_EQ(results, (std::vector<int32_t>{2, 84, 882}));
    EXPECT_EQ(count, 3);
    Finish();
}

TEST_F(MessagesTest, SearchFailureLeavesResultsUntouched) {
    Script script = Greeted();
    script.Expect("tk2 SEARCH BOGUS\r\n").SendLine("* SEARCH 1").SendLine("tk2 BAD no");
    Start(std::move(script));
    Imap4::OptionalNumbers results = std::vector<int32_t>{7};
    EXPECT_EQ(imap.Search("BOGUS", results), 2011);
    EXPECT_EQ(results, std::vector<int32_t>{7});
    Finish();
}

TEST_F(MessagesTest, UnsafeCriteriaAreRefusedBeforeSending) {
    Start(Greeted());
    Imap4::OptionalNumbers results;
    for (const std::string& criteria :
         {std::string("ALL\r\ntk9 DELETE INBOX"), std::string("ALL\n"), std::string("A\0B", 3),
          std::string("SUBJECT {5}"), std::string("SUBJECT {5+}")}) {
        EXPECT_EQ(imap.Search(criteria, results), 2011) << criteria;
    }
    EXPECT_FALSE(results);
    Finish();
    EXPECT_EQ(Sent(), "");
}

}  // namespace
}  // namespace Korvel::Test
