// The mail list of split messages against scripted servers: fragments grouped in
// any maildrop order, representative numbers, summed sizes, the "p" / "P" marks,
// hostile fragment numbers and totals, ids compared whole, and the deletion of a
// whole group.
#include <algorithm>
#include <string>
#include <vector>

#include "protocol/pop3/Pop3Fixture.h"

namespace Korvel::Test {
namespace {

/// The header of a fragment as this library's Smtp writes it: the parameters on
/// the Content-Type line and the id on a continuation line.
std::string FragmentHeader(int number, int total, const std::string& id,
                           const std::string& subject) {
    return "S: Subject: " + subject +
           "\nS: Mime-Version: 1.0\nS: Content-Type: message/partial; number=" +
           std::to_string(number) + "; total=" + std::to_string(total) + ";\nS: \tid=\"" + id +
           "\"\n";
}

std::string Top(int number, const std::string& header) {
    return "C: TOP " + std::to_string(number) + " 1\nS: +OK\n" + header + "S:\nS: body\nS: .\n";
}

/// A maildrop message: its number, LIST size and header lines.
struct Message {
    int number;
    int size;
    std::string header;
};

std::string Listing(const std::vector<Message>& messages) {
    std::string text = "C: LIST\nS: +OK " + std::to_string(messages.size()) + " messages\n";
    for (const Message& m : messages) {
        text += "S: " + std::to_string(m.number) + " " + std::to_string(m.size) + "\n";
    }
    return text + "S: .\n";
}

std::string Tops(const std::vector<Message>& messages) {
    std::string text;
    for (const Message& m : messages) {
        text += Top(m.number, m.header);
    }
    return text;
}

class MailListTest : public Pop3Test {
  protected:
    MailListTest() {
        pop3.SetMessagePartial(tkMsgPartial);
        pop3.SetListMailFormat("%Subject/6");
    }

    OptionalList ListMailOf(const std::vector<Message>& messages, const std::string& after = "") {
        ScriptedServer server{LoggedIn(Listing(messages) + Tops(messages) + after)};
        OptionalList items;
        if (LogIn(server)) {
            int16_t count = 0;
            EXPECT_EQ(pop3.ListMail(count, items), 0);
            EXPECT_EQ(count, items ? static_cast<int16_t>(items->size()) : 0);
            EXPECT_EQ(engine().m_sMessageCount, static_cast<int16_t>(messages.size()));
            EXPECT_EQ(pop3.Quit(), 0);
        }
        return items;
    }
};

const Message kOrdinary{1, 100, "S: Subject: plain\n"};
const Message kSecondOfA{2, 200, FragmentHeader(2, 2, "A@x", "two")};
const Message kFirstOfA{3, 300, FragmentHeader(1, 2, "A@x", "one")};

TEST_F(MailListTest, AGroupIsListedOnceUnderItsFirstFragmentMetWithFragmentOnesFields) {
    EXPECT_EQ(ListMailOf({kOrdinary, kSecondOfA, kFirstOfA}),
              (std::vector<std::string>{"1     plain", "2 M P one  "}));
}

TEST_F(MailListTest, GroupingDoesNotDependOnTheMaildropOrder) {
    std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    std::sort(messages.begin(), messages.end(),
              [](const Message& a, const Message& b) { return a.number < b.number; });
    do {
        // Renumber in this order so that LIST and TOP agree.
        std::vector<Message> drop = messages;
        for (std::size_t i = 0; i < drop.size(); ++i) {
            drop[i].number = static_cast<int>(i + 1);
        }
        const OptionalList items = ListMailOf(drop);
        ASSERT_TRUE(items);
        ASSERT_EQ(items->size(), 2U);
        int groups = 0;
        for (const std::string& item : *items) {
            if (item.find(" M P one  ") != std::string::npos) {
                ++groups;
            }
        }
        EXPECT_EQ(groups, 1) << (*items)[0] << " / " << (*items)[1];
    } while (std::next_permutation(
        messages.begin(), messages.end(),
        [](const Message& a, const Message& b) { return a.number < b.number; }));
}

TEST_F(MailListTest, ItemsInOtherScriptsKeepTheirDisplayColumns) {
    EXPECT_EQ(ListMailOf({{1, 100, "S: Subject: =?ISO-8859-1?Q?Caf=E9?=\n"},
                          {2, 200, FragmentHeader(1, 1, "B@x", "=?UTF-8?B?8J+YgA==?=x")}}),
              (std::vector<std::string>{"1     Café ", "2 M P 😀x  "}));
}

TEST_F(MailListTest, AGroupMissingFragmentsCarriesALowerCaseMark) {
    EXPECT_EQ(ListMailOf({kOrdinary, kSecondOfA}),
              (std::vector<std::string>{"1     plain", "2 M p two  "}));
}

TEST_F(MailListTest, AFragmentOfTotalOneIsCompleteAtOnce) {
    EXPECT_EQ(ListMailOf({{1, 10, FragmentHeader(1, 1, "B@x", "solo")}}),
              (std::vector<std::string>{"1 M P solo "}));
}

struct HostileFragmentCase {
    const char* label;
    int number;
    int total;
};

class HostileFragment : public MailListTest,
                        public testing::WithParamInterface<HostileFragmentCase> {};

TEST_P(HostileFragment, IsListedAsAnOrdinaryMessage) {
    const HostileFragmentCase& c = GetParam();
    const OptionalList items =
        ListMailOf({kFirstOfA, {2, 20, FragmentHeader(c.number, c.total, "A@x", "bad")}});
    EXPECT_EQ(items, (std::vector<std::string>{"3 M p one  ", "2 M   bad  "}));
    ASSERT_EQ(engine().m_pMailList.size(), 0U);  // freed by Quit
}

INSTANTIATE_TEST_SUITE_P(Cases, HostileFragment,
                         testing::Values(HostileFragmentCase{"NumberZero", 0, 2},
                                         HostileFragmentCase{"NumberAboveTotal", 7, 2},
                                         HostileFragmentCase{"NegativeNumber", -1, 2},
                                         HostileFragmentCase{"TotalDiffersFromGroup", 2, 6},
                                         HostileFragmentCase{"TotalZero", 1, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(MailListTest, FragmentZeroOrSevenOfSixIndexesNothing) {
    const OptionalList items = ListMailOf({{1, 10, FragmentHeader(0, 6, "C@x", "zero")},
                                           {2, 10, FragmentHeader(7, 6, "C@x", "seven")},
                                           {3, 10, FragmentHeader(6, 6, "C@x", "six")}});
    EXPECT_EQ(items, (std::vector<std::string>{"1 M   zero ", "2 M   seven", "3 M p six  "}));
}

TEST_F(MailListTest, IdsAreComparedWhole) {
    const std::string common(300, 'i');
    const OptionalList items = ListMailOf({{1, 10, FragmentHeader(1, 2, common + "1", "a")},
                                           {2, 10, FragmentHeader(2, 2, common + "2", "b")},
                                           {3, 10, FragmentHeader(2, 2, common + "1", "c")}});
    EXPECT_EQ(items, (std::vector<std::string>{"1 M P a    ", "2 M p b    "}));
}

TEST_F(MailListTest, AQuotedIdFollowedByAParameterGroupsWithFragmentsWrittenAlike) {
    auto header = [](int number) {
        return "S: Subject: q\nS: Content-Type: message/partial; id=\"Q@x\"; number=" +
               std::to_string(number) + "; total=2\n";
    };
    EXPECT_EQ(ListMailOf({{1, 10, header(1)}, {2, 10, header(2)}}),
              (std::vector<std::string>{"1   P q    "}));
}

TEST_F(MailListTest, ListMessageIDGivesRepresentativesAndSummedSizes) {
    const std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    ScriptedServer server{LoggedIn(Listing(messages) + Tops(messages))};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(list, (std::vector<std::string>{"1 100", "2 500"}));
    ASSERT_EQ(engine().m_pMailList.size(), 2U);
    const MailListEntry& group = engine().m_pMailList[1];
    EXPECT_EQ(group.sMsgNumber, 2);
    EXPECT_EQ(group.pParts.Dense(), (std::vector<int16_t>{3, 2}));
    EXPECT_EQ(group.bComplete, 1);
    EXPECT_EQ(engine().CheckMailListArray(3), 1);
    EXPECT_EQ(engine().CheckMailListArray(1), -1);
    EXPECT_EQ(engine().CheckMailListArray(9), -1);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, ListMessageIDJudgesEachGroupOnItsOwnFragments) {
    const std::vector<Message> messages = {{1, 10, FragmentHeader(1, 1, "D@x", "d")},
                                           {2, 10, FragmentHeader(1, 2, "E@x", "e")}};
    ScriptedServer server{LoggedIn(Listing(messages) + Tops(messages))};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    ASSERT_EQ(engine().m_pMailList.size(), 2U);
    EXPECT_EQ(engine().m_pMailList[0].bComplete, 1);
    EXPECT_EQ(engine().m_pMailList[1].bComplete, 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, ListMessageIDWithMoreLinesThanItsCount) {
    // The sizes grow with the lines: three lines after a count of one.
    const std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    std::string listing = Listing(messages);
    listing.replace(listing.find("+OK 3"), 5, "+OK 1");
    ScriptedServer server{LoggedIn(listing + Tops(messages))};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"1 100", "2 500"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, DeletingTheRepresentativeDeletesEveryFragment) {
    const std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    ScriptedServer server{LoggedIn(Listing(messages) + Tops(messages) +
                                   "C: DELE 2\nS: +OK\nC: DELE 3\nS: +OK\nC: DELE 1\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    ASSERT_EQ(pop3.ListMessageID(count, list), 0);
    const int16_t before = engine().m_sMessageCount;
    EXPECT_EQ(pop3.Delete(2), 0);
    EXPECT_EQ(engine().m_sMessageCount, before - 1);
    EXPECT_EQ(engine().m_pMailList[1].pParts.Dense(), (std::vector<int16_t>{3, 0}));
    EXPECT_EQ(engine().m_pMailList[1].bComplete, 0);
    EXPECT_EQ(pop3.Delete(1), 0);
    EXPECT_EQ(engine().m_pMailList[0].sMsgNumber, 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, DeletingAnotherFragmentDeletesOnlyIt) {
    const std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    ScriptedServer server{LoggedIn(Listing(messages) + Tops(messages) + "C: DELE 3\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(pop3.Delete(3), 0);
    EXPECT_EQ(engine().m_pMailList[1].pParts.Dense(), (std::vector<int16_t>{0, 2}));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, ARefusedSiblingDeleteIsShownAndTheNextFollows) {
    const std::vector<Message> messages = {{1, 10, FragmentHeader(1, 3, "F@x", "f")},
                                           {2, 10, FragmentHeader(2, 3, "F@x", "f")},
                                           {3, 10, FragmentHeader(3, 3, "F@x", "f")}};
    ScriptedServer server{
        LoggedIn(Listing(messages) + Tops(messages) +
                 "C: DELE 1\nS: +OK\nC: DELE 2\nS: -ERR no\nC: DELE 3\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(pop3.Delete(1), 0);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1141"});
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, AnItemThatCannotBeBuiltEmptiesTheMailList) {
    ScriptedServer server{LoggedIn(Listing({kOrdinary, kSecondOfA}) + Top(1, kOrdinary.header) +
                                   "C: TOP 2 1\nS: -ERR gone\n")};
    ASSERT_TRUE(LogIn(server));
    OptionalList items = std::vector<std::string>{};
    EXPECT_EQ(pop3.ListMail(items), 1132);
    EXPECT_TRUE(engine().m_pMailList.empty());
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1132"});
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, TheSingleModeListingsLeaveTheMailListAlone) {
    const std::vector<Message> messages = {kOrdinary, kSecondOfA, kFirstOfA};
    ScriptedServer server{
        LoggedIn(Listing(messages) + Tops(messages) + Listing(messages) + Tops(messages))};
    ASSERT_TRUE(LogIn(server));
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    pop3.SetMessagePartial(tkMsgSingle);
    ASSERT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items->size(), 3U);
    EXPECT_EQ(engine().m_pMailList.size(), 2U);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, ARefusedTopInThePartialListMessageIDIsShownAs1141) {
    ScriptedServer server{LoggedIn(Listing({kOrdinary, kSecondOfA}) + Top(1, kOrdinary.header) +
                                   "C: TOP 2 1\nS: -ERR gone\n")};
    ASSERT_TRUE(LogIn(server));
    int16_t count = 0;
    OptionalList list;
    EXPECT_EQ(pop3.ListMessageID(count, list), 1141);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"PE1141"});
    EXPECT_EQ(engine().m_pMailList.size(), 1U);  // the entries made so far stay
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(MailListTest, GetPartialIdReadsTheDescriptionAndConsumesTheResponse) {
    ScriptedServer server{LoggedIn(Top(3, kFirstOfA.header) + "C: NOOP\nS: +OK\n")};
    ASSERT_TRUE(LogIn(server));
    PartialDescription partial;
    EXPECT_EQ(engine().GetPartialID(3, partial), 0);
    EXPECT_EQ(partial.id, "\"A@x\"");
    EXPECT_EQ(partial.number, 1);
    EXPECT_EQ(partial.total, 2);
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
