// The listings against scripted servers: LIST with and without a count, a listing
// longer than its count or broken off, ListMail items (prefixes, widths, a cut
// Shift-JIS character, Japanese subjects), TOP responses with ".." lines, the
// table listing, and UIDL with and without numbering.
#include <string>
#include <vector>

#include "protocol/pop3/Pop3Fixture.h"

namespace Korvel::Test {
namespace {

/// "C: TOP n 1" answered with `header` (dialogue "S:" lines), an empty line, one
/// body line and the terminator.
std::string Top(int number, const std::string& header, const std::string& body = "S: body\n") {
    return "C: TOP " + std::to_string(number) + " 1\nS: +OK\n" + header + "S:\n" + body + "S: .\n";
}

// ---- ListMessageID ---------------------------------------------------------------------

struct ListMessageIDCase {
    const char* label;
    const char* listing;  // the LIST exchanges
    int16_t count;
    std::vector<std::string> list;
};

class ListMessageIDListing : public Pop3Test,
                             public testing::WithParamInterface<ListMessageIDCase> {};

// Every case ends with a NOOP, which shows that the listing was read to its end.
TEST_P(ListMessageIDListing, GivesTheCountAndTheLinesAndStaysInStep) {
    const ListMessageIDCase& c = GetParam();
    ScriptedServer server{LoggedIn(std::string(c.listing) + "C: NOOP\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(list, c.list);
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListMessageIDListing,
    testing::Values(ListMessageIDCase{"WithACountReadsTheListingOnce",
                                      "C: LIST\nS: +OK 2 messages\nS: 1 120\nS: 2 200\nS: .\n",
                                      2,
                                      {"1 120", "2 200"}},
                    ListMessageIDCase{"WithoutACountAsksTwice",
                                      "C: LIST\nS: +OK\nS: 1 120\nS: 2 200\nS: .\n"
                                      "C: LIST\nS: +OK\nS: 1 120\nS: 2 200\nS: 3 300\nS: .\n",
                                      3,
                                      {"1 120", "2 200", "3 300"}},
                    ListMessageIDCase{
                        "KeepsAListingLongerThanItsCount",
                        "C: LIST\nS: +OK 1 messages\nS: 1 120\nS: 2 200\nS: 3 300\nS: .\n",
                        3,
                        {"1 120", "2 200", "3 300"}},
                    ListMessageIDCase{"WithAHugeCountAllocatesByTheLines",
                                      "C: LIST\nS: +OK 99999999 messages\nS: 1 120\nS: .\n",
                                      1,
                                      {"1 120"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, ListMessageIDOfFiveThousandMessages) {
    std::string listing = "C: LIST\nS: +OK 5000 messages\n";
    for (int i = 1; i <= 5000; ++i) {
        listing += "S: " + std::to_string(i) + " 1000\n";
    }
    listing += "S: .\n";
    ScriptedServer server{LoggedIn(listing)};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_EQ(count, 5000);
    ASSERT_TRUE(list);
    EXPECT_EQ(list->back(), "5000 1000");
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, RefusedListGivesZeroANullListAndNoCount) {
    ScriptedServer server{LoggedIn("C: LIST\nS: -ERR locked\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 7;
    OptionalList list = std::vector<std::string>{"old"};
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(list);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR locked");
    EXPECT_EQ(engine().m_sMessageCount, 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ListMessageIDLosingALineGives1132AndANullList) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer server{
        Dialogue(kUserPassLogin).Dialogue("C: LIST\nS: +OK 2\nS: 1 120\n").Close()};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list = std::vector<std::string>{};
    EXPECT_EQ(pop3.ListMessageID(count, list), 1132);
    EXPECT_FALSE(list);
    pop3.Quit();
}

// ---- ListMail (string form) -------------------------------------------------------------

struct ItemCase {
    const char* label;
    bool numbering;
    bool mimeMark;
    const char* format;
    const char* header;  // dialogue "S:" lines
    const char* item;
};

class ListMailItem : public Pop3Test, public testing::WithParamInterface<ItemCase> {};

TEST_P(ListMailItem, IsBuiltFromTheHeader) {
    const ItemCase& c = GetParam();
    pop3.SetNumbering(c.numbering);
    pop3.SetMimeMark(c.mimeMark);
    pop3.SetListMailFormat(c.format);
    ScriptedServer server{
        LoggedIn("C: LIST\nS: +OK 1 messages\nS: 3 100\nS: .\n" + Top(3, c.header))};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList items;
    EXPECT_EQ(pop3.ListMail(count, items), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(items, (std::vector<std::string>{c.item}));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ListMailItem,
    testing::Values(
        ItemCase{"MimeNumbered", true, true, "", "S: Mime-Version: 1.0\nS: Subject: x\n", "3 M "},
        ItemCase{"PlainNumbered", true, true, "", "S: Subject: x\n", "3   "},
        ItemCase{"PlainUnnumbered", false, true, "", "S: Subject: x\n", "  "},
        ItemCase{"MimeMarkOff", true, false, "", "S: MIME-Version: 1.0\n", "3   "},
        ItemCase{"Width", true, true, "%Subject/10", "S: Subject: Hello\n", "3    Hello    "},
        ItemCase{"NameCaseIgnored", false, true, "[%subject/6]", "S: SUBJECT: Hi\n", "  [ Hi   ]"},
        ItemCase{"MissingField", false, true, "<%Cc/4>", "S: Subject: x\n", "  <    >"},
        ItemCase{"WidthZeroStops", false, true, "a%Subject/0b", "S: Subject: x\n", "  a"},
        ItemCase{"NoSlashStops", false, true, "a%Subject", "S: Subject: x\n", "  a"},
        ItemCase{"CutValue", false, true, "%Subject/4|", "S: Subject: Hello\n", "   Hel|"},
        ItemCase{"FoldedField", false, true, "%Subject/8", "S: Subject: a\nS:  b\n", "   a b    "},
        ItemCase{"FirstMatchingField", false, true, "%Received/3",
                 "S: Received: one\nS: Received: two\n", "   on"},
        ItemCase{"EncodedWordDecoded", false, true, "%Subject/12",
                 "S: Subject: =?ISO-2022-JP?B?GyRCJEYkOSRIGyhC?=\n",
                 "   \xE3\x81\xA6\xE3\x81\x99\xE3\x81\xA8     "}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, AValueCutInAShiftJisCharacterEndsInABlank) {
    // "テスト" is 6 bytes of Shift-JIS; a width of 4 keeps " テ" and the lead byte
    // of "ス", which becomes a blank.
    pop3.SetNumbering(false);
    pop3.SetListMailFormat("%Subject/4|");
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK 1\nS: 1 10\nS: .\n" +
                                   Top(1, "S: Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=\n"))};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    EXPECT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"   \xE3\x83\x86 |"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ATopResponseWithADotStuffedBodyLineIsReadToItsEnd) {
    pop3.SetListMailFormat("%Subject/3");
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: 2 10\nS: .\n" +
                                   Top(1, "S: Subject: one\n", "S: ..dot line\n") +
                                   Top(2, "S: Subject: two\n", "S: ..\n") + "C: NOOP\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    EXPECT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"1    on", "2    tw"}));
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AHeaderEndedByTheTerminatorIsNotDrained) {
    pop3.SetListMailFormat("%Subject/3");
    ScriptedServer server{
        LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: .\nC: TOP 1 1\nS: +OK\nS: Subject: one\nS: .\n"
                 "C: NOOP\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    EXPECT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"1    on"}));
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ARefusedTopGives1132ShownOnceAndANullList) {
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: .\nC: TOP 1 1\nS: -ERR no\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 5;
    OptionalList items = std::vector<std::string>{};
    EXPECT_EQ(pop3.ListMail(count, items), 1132);
    EXPECT_FALSE(items);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1132"});
    EXPECT_EQ(pop3.LastErrorText(), "-ERR no");
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ARefusedListLeavesListMailsOutParametersAlone) {
    ScriptedServer server{LoggedIn("C: LIST\nS: -ERR busy\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items = std::vector<std::string>{"kept"};
    EXPECT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AnOverLongHeaderLineIsCutNotOverrun) {
    pop3.SetNumbering(false);
    pop3.SetListMailFormat("%Subject/5");
    ScriptedServer server{Dialogue(kUserPassLogin)
                              .Dialogue("C: LIST\nS: +OK\nS: 1 10\nS: .\nC: TOP 1 1\nS: +OK\n")
                              .Send("Subject: ")
                              .SendFillerLine(100000, 'y')
                              .Dialogue("S: X-Other:\nS:\nS: .\n" + std::string(kQuit))
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    EXPECT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{"   yyyy"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- ListMail (table form) ----------------------------------------------------------------

TEST_F(Pop3Test, TheDefaultTableKeepsTheLastOfTwoReceivedFields) {
    ScriptedServer server{
        LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: 2 10\nS: .\n" +
                 Top(1,
                     "S: Received: from a\nS: Received: from b\nS: Subject: =?ISO-2022-JP?B?"
                     "GyRCJEYkOSRIGyhC?=\nS: From: taro@example.test\nS: To: hanako@example.test\n"
                     "S: Date: Tue, 5 Mar 2024 14:03:09 +0900\nS: Message-ID: <1@x>\nS: X-Skip\n") +
                 Top(2, "S: subject: lower case\nS: MESSAGE-ID: <2@x>\n"))};
    ASSERT_TRUE(LogIn(server));
    std::shared_ptr<DataSet> ds;
    EXPECT_EQ(pop3.ListMail(ds), 0);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->DataSetName(), "mailList");
    ASSERT_EQ(ds->Tables().size(), 1U);
    const DataTable& table = *ds->Tables().front();
    EXPECT_EQ(table.TableName(), "mailList");
    std::vector<std::string> columns;
    for (const DataColumn& column : table.Columns()) {
        columns.push_back(column.name);
        EXPECT_EQ(column.caption, column.name);
    }
    EXPECT_EQ(columns, (std::vector<std::string>{"Subject", "From", "To", "Date", "Cc",
                                                 "Message-ID", "Received"}));
    ASSERT_EQ(table.Rows().size(), 2U);
    const DataRow& row = table.Rows()[0];
    EXPECT_EQ(row.Get("Received"), " from b");
    EXPECT_EQ(row.Get("Subject"), " \xE3\x81\xA6\xE3\x81\x99\xE3\x81\xA8");
    EXPECT_EQ(row.Get("From"), " taro@example.test");
    EXPECT_EQ(row.Get("Cc"), std::nullopt);
    EXPECT_EQ(row.Get("Nope"), std::nullopt);
    // Field names match the columns without regard to case (RFC 5322).
    EXPECT_EQ(table.Rows()[1].Get("Subject"), " lower case");
    EXPECT_EQ(table.Rows()[1].Get("Message-ID"), " <2@x>");
    EXPECT_EQ(engine().m_sMessageCount, 2);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, TheTableOfChosenFieldsIsStoredInTheCallersSet) {
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: .\n" +
                                   Top(1, "S: X-Mailer: korvel\nS: Subject: s\n"))};
    ASSERT_TRUE(LogIn(server));
    std::shared_ptr<DataSet> ds;
    EXPECT_EQ(pop3.ListMail(ds, {"X-Mailer", "Subject"}), 0);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->DataSetName(), "");
    const DataTable& table = *ds->Table("mailList");
    ASSERT_EQ(table.Rows().size(), 1U);
    EXPECT_EQ(table.Rows()[0].Get("X-Mailer"), " korvel");
    EXPECT_EQ(table.Rows()[0].Get("Subject"), " s");
    // A second table "mailList" is refused by the set.
    EXPECT_THROW(pop3.ListMail(ds, {"Subject"}), std::invalid_argument);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, ATableRowThatCannotBeReadStopsWith1132AndKeepsEarlierRows) {
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK\nS: 1 10\nS: 2 10\nS: .\n" +
                                   Top(1, "S: Subject: a\n") + "C: TOP 2 1\nS: -ERR gone\n")};
    ASSERT_TRUE(LogIn(server));
    std::shared_ptr<DataSet> ds;
    EXPECT_EQ(pop3.ListMail(ds), 1132);
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->Tables().front()->Rows().size(), 1U);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1132"});
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- UIDL -----------------------------------------------------------------------------------

struct UidlCase {
    const char* label;
    bool numbering;
    const char* reply;
    int16_t status;
    std::optional<std::string> uidl;
};

class GetUidl : public Pop3Test, public testing::WithParamInterface<UidlCase> {};

TEST_P(GetUidl, ReadsTheReply) {
    const UidlCase& c = GetParam();
    pop3.SetNumbering(c.numbering);
    ScriptedServer server{LoggedIn(std::string("C: UIDL 2\nS: ") + c.reply + "\n")};
    ASSERT_TRUE(LogIn(server));
    std::optional<std::string> uidl;
    EXPECT_EQ(pop3.GetUIDL(2, uidl), c.status);
    EXPECT_EQ(uidl, c.uidl);
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetUidl,
    testing::Values(UidlCase{"Numbered", true, "+OK 2 QhdPYR:00WBw1Ph7x7", 0,
                             "2 QhdPYR:00WBw1Ph7x7"},
                    UidlCase{"IdAlone", false, "+OK 2 QhdPYR:00WBw1Ph7x7", 0, "QhdPYR:00WBw1Ph7x7"},
                    UidlCase{"NoSpace", true, "+OK", 1175, std::nullopt},
                    UidlCase{"NoSecondSpace", false, "+OK 2", 1175, std::nullopt},
                    UidlCase{"Refused", true, "-ERR no such message", 1141, std::nullopt}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Pop3Test, GetUidlListWithAndWithoutNumbering) {
    const std::string listing =
        "C: UIDL\nS: +OK\nS: 1 whqtswO00WBw418f9t5JxYwZ\nS: 2 QhdPYR:00WBw1Ph7x7\nS: .\n";
    ScriptedServer server{LoggedIn(listing + listing)};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList ids;
    EXPECT_EQ(pop3.GetUIDLList(count, ids), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"1 whqtswO00WBw418f9t5JxYwZ", "2 QhdPYR:00WBw1Ph7x7"}));
    pop3.SetNumbering(false);
    EXPECT_EQ(pop3.GetUIDLList(ids), 0);
    EXPECT_EQ(ids, (std::vector<std::string>{"whqtswO00WBw418f9t5JxYwZ", "QhdPYR:00WBw1Ph7x7"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AUidlLineWithoutASpaceGives1175) {
    pop3.SetNumbering(false);
    ScriptedServer server{
        Dialogue(kUserPassLogin).Dialogue("C: UIDL\nS: +OK\nS: 1 a\nS: broken\nC: QUIT\n").Close()};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 9;
    OptionalList ids = std::vector<std::string>{"kept"};
    EXPECT_EQ(pop3.GetUIDLList(count, ids), 1175);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ids, (std::vector<std::string>{"kept"}));
    EXPECT_EQ(pop3.LastErrorText(), "broken");
    pop3.SetReceiveTimeOut(0);
    pop3.Quit();
}

TEST_F(Pop3Test, ARefusedSecondListGivesZeroAndANullList) {
    ScriptedServer server{LoggedIn("C: LIST\nS: +OK\nS: 1 120\nS: .\nC: LIST\nS: -ERR changed\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 4;
    OptionalList list = std::vector<std::string>{};
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_FALSE(list);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR changed");
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AUidlListingThatBreaksOffGives1142) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer server{Dialogue(kUserPassLogin).Dialogue("C: UIDL\nS: +OK\nS: 1 a\n").Close()};
    ASSERT_TRUE(LogIn(server));
    OptionalList ids;
    EXPECT_EQ(pop3.GetUIDLList(ids), 1142);
    EXPECT_FALSE(ids);
    pop3.Quit();
}

TEST_F(Pop3Test, ListingsNeedALogin) {
    ScriptedServer server{Dialogue("S: +OK ready\n" + std::string(kQuit)).Close()};
    Aim(server);
    ASSERT_EQ(pop3.Connect(), 0);
    int16_t count = 0;
    OptionalList list;
    std::shared_ptr<DataSet> ds;
    std::optional<std::string> uidl;
    EXPECT_EQ(pop3.ListMessageID(count, list), 1131);
    EXPECT_EQ(pop3.ListMail(count, list), 1131);
    EXPECT_EQ(pop3.ListMail(ds), 1131);
    EXPECT_EQ(pop3.GetUIDL(1, uidl), 1131);
    EXPECT_EQ(pop3.GetUIDLList(count, list), 1131);
    EXPECT_EQ(ds, nullptr);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(Pop3Test, AHeaderThatBreaksOffGives1132ShownOnce) {
    pop3.SetReceiveTimeOut(0);
    ScriptedServer server{Dialogue(kUserPassLogin)
                              .Dialogue("C: LIST\nS: +OK\nS: 1 10\nS: .\nC: TOP 1 1\nS: +OK\n"
                                        "S: Subject: cut\n")
                              .Close()};
    ASSERT_TRUE(LogIn(server));
    OptionalList items = std::vector<std::string>{};
    EXPECT_EQ(pop3.ListMail(items), 1132);
    EXPECT_FALSE(items);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1132"});
    pop3.Quit();
}

}  // namespace
}  // namespace Korvel::Test
