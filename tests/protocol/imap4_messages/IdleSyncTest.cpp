// IDLE, CONDSTORE, the extended STATUS and LIST with special-use attributes
// against scripted servers: the exact commands, servers lacking each capability
// (NOOP polling, a plain LIST, 2031), the renewal of a long IDLE, a stop from
// another thread (StopIdle keeps the connection, Cancel ends it), and hostile or
// odd replies.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

using std::chrono::milliseconds;

constexpr const char* kIdleOffered = R"(
    C: tk2 CAPABILITY
    S: * CAPABILITY IMAP4rev1 IDLE CONDSTORE SPECIAL-USE
    S: tk2 OK done
)";
constexpr const char* kNothingOffered = R"(
    C: tk2 CAPABILITY
    S: * CAPABILITY IMAP4rev1
    S: tk2 OK done
)";

struct IdleCase {
    const char* name;
    const char* capabilities;
    int32_t timeOut;
    int32_t renewOrPoll;  // IdleRenewInterval with IDLE, PollInterval without
    const char* dialogue;
    int16_t status;
    std::vector<std::string> changes;
};

class Idling : public MessagesTest, public testing::WithParamInterface<IdleCase> {};

TEST_P(Idling, TellsWhatChanged) {
    const IdleCase& c = GetParam();
    Start(Greeted(std::string(c.capabilities) + c.dialogue));
    imap.SetIdleRenewInterval(c.renewOrPoll);
    imap.SetPollInterval(c.renewOrPoll);
    Imap4::OptionalList changes;
    EXPECT_EQ(imap.Idle(c.timeOut, changes), c.status);
    if (c.status == 0) {
        EXPECT_EQ(changes, c.changes);
    } else {
        EXPECT_FALSE(changes.has_value());
    }
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(IdleAndPolling, Idling,
                         testing::Values(IdleCase{"NewMail",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            S: * OK still here
            S: * 4 EXISTS
            C: DONE
            S: * 1 RECENT
            S: tk3 OK idle done
        )",
                                                  0,
                                                  {"4 EXISTS", "1 RECENT"}},
                                         IdleCase{"ExpungeAndFlags",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            S: * 2 EXPUNGE
            C: DONE
            S: * 5 FETCH (FLAGS (\Seen))
            S: tk3 OK idle done
        )",
                                                  0,
                                                  {"2 EXPUNGE", "5 FETCH (FLAGS (\\Seen))"}},
                                         // keywords as a server wrote them: UTF-8 kept,
                                         // other 8-bit bytes "?" (the host gets UTF-8)
                                         IdleCase{"KeywordsBeyondAscii",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  "C: tk3 IDLE\nS: + idling\n"
                                                  "S: * 5 FETCH (FLAGS (Grüße \xff))\n"
                                                  "C: DONE\nS: tk3 OK idle done\n",
                                                  0,
                                                  {"5 FETCH (FLAGS (Grüße ?))"}},
                                         IdleCase{"ALiteralInAChangeIsSkippedWhole",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            S: * 5 FETCH (BODY[] {6}
            S: tk3 OK)
            C: DONE
            S: tk3 OK idle done
        )",
                                                  0,
                                                  {"5 FETCH (BODY[] {6}"}},
                                         IdleCase{"TimeOut",
                                                  kIdleOffered,
                                                  200,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            C: DONE
            S: tk3 OK idle done
        )",
                                                  0,
                                                  {}},
                                         IdleCase{"RenewedBeforeTheServerDropsIt",
                                                  kIdleOffered,
                                                  0,
                                                  150,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            C: DONE
            S: tk3 OK idle done
            C: tk4 IDLE
            S: + idling
            C: DONE
            S: tk4 OK idle done
            C: tk5 IDLE
            S: + idling
            S: * 9 EXISTS
            C: DONE
            S: tk5 OK idle done
        )",
                                                  0,
                                                  {"9 EXISTS"}},
                                         IdleCase{"RefusedByTheServer",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: tk3 BAD no mailbox selected
        )",
                                                  2011,
                                                  {}},
                                         IdleCase{"ServerEndsItItself",
                                                  kIdleOffered,
                                                  5000,
                                                  60000,
                                                  R"(
            C: tk3 IDLE
            S: + idling
            S: tk3 OK idle over
        )",
                                                  0,
                                                  {}},
                                         IdleCase{"PollingWithoutIdle",
                                                  kNothingOffered,
                                                  5000,
                                                  50,
                                                  R"(
            C: tk3 NOOP
            S: tk3 OK nothing
            C: tk4 NOOP
            S: * 3 EXPUNGE
            S: * 7 EXISTS
            S: tk4 OK done
        )",
                                                  0,
                                                  {"3 EXPUNGE", "7 EXISTS"}},
                                         IdleCase{"PollingTimesOut",
                                                  kNothingOffered,
                                                  120,
                                                  100,
                                                  R"(
            C: tk3 NOOP
            S: tk3 OK nothing
            C: tk4 NOOP
            S: tk4 OK nothing
        )",
                                                  0,
                                                  {}}),
                         [](const testing::TestParamInfo<IdleCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(MessagesTest, IdleFailsWhenTheServerCloses) {
    Script script = Greeted(std::string(kIdleOffered) + R"(
        C: tk3 IDLE
        S: + idling
    )");
    script.Close();
    Start(std::move(script));
    Imap4::OptionalList changes;
    EXPECT_EQ(imap.Idle(5000, changes), 2010);
    EXPECT_FALSE(changes.has_value());
    Finish();
}

TEST_F(MessagesTest, IdleStoppedFromAnotherThreadKeepsTheConnection) {
    Start(Greeted(std::string(kIdleOffered) + R"(
        C: tk3 IDLE
        S: + idling
        C: DONE
        S: tk3 OK idle done
        C: tk4 NOOP
        S: tk4 OK
    )"));
    std::thread stopper([this] {
        std::this_thread::sleep_for(milliseconds(200));
        imap.StopIdle();
    });
    Imap4::OptionalList changes;
    EXPECT_EQ(imap.Idle(0, changes), 0);
    stopper.join();
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(Finish());
}

TEST_F(MessagesTest, IdleCancelledFromAnotherThreadEndsAtOnce) {
    // Cancel (unlike StopIdle) ends the call and the connection: 2201, nothing more sent
    Start(Greeted(std::string(kIdleOffered) + R"(
        C: tk3 IDLE
        S: + idling
    )"));
    imap.SetReceiveTimeOut(0);
    using Clock = std::chrono::steady_clock;
    std::atomic<int64_t> cancelledAt{0};
    std::thread canceller([this, &cancelledAt] {
        std::this_thread::sleep_for(milliseconds(300));
        cancelledAt = Clock::now().time_since_epoch().count();
        imap.Cancel();
    });
    Imap4::OptionalList changes;
    EXPECT_EQ(imap.Idle(0, changes), 2201);
    const auto returnedAt = Clock::now();
    canceller.join();
    const auto elapsed = std::chrono::duration_cast<milliseconds>(
        returnedAt - Clock::time_point(Clock::duration(cancelledAt.load())));
    std::printf("a cancelled IDLE returned after %lld ms\n",
                static_cast<long long>(elapsed.count()));
    EXPECT_LT(elapsed, milliseconds(1000));
    EXPECT_FALSE(changes.has_value());
    EXPECT_FALSE(imap.IsConnected());
    EXPECT_EQ(imap.LastSockError(), 10004);
    EXPECT_TRUE(Finish());
    EXPECT_EQ(Sent().find("DONE"), std::string::npos);
}

TEST_F(MessagesTest, IdleTracksTheMailboxThroughTheChanges) {
    // the expunge reported while idle moves later numbers down, as any response does
    Start(Greeted(R"(
        C: tk2 SELECT INBOX
        S: * 5 EXISTS
        S: * OK [UIDVALIDITY 3] ok
        S: tk2 OK done
    )" +
                  std::string(kIdleOffered)
                      .replace(std::string(kIdleOffered).find("tk2"), 3, "tk3")
                      .replace(std::string(kIdleOffered).rfind("tk2"), 3, "tk3") +
                  R"(
        C: tk4 IDLE
        S: + idling
        S: * 1 EXPUNGE
        C: DONE
        S: tk4 OK done
        C: tk5 FETCH 1:4 (FLAGS)
        S: tk5 OK done
    )"));
    ASSERT_EQ(imap.SelectMailBox(), 0);
    Imap4::OptionalList changes;
    ASSERT_EQ(imap.Idle(5000, changes), 0);
    EXPECT_EQ(changes, std::vector<std::string>{"1 EXPUNGE"});
    EXPECT_EQ(imap.FetchMail("1:4", "(FLAGS)"), 0);
    EXPECT_TRUE(Finish());
}

TEST_F(MessagesTest, CondStoreSelectAndTheChangedMessages) {
    Start(Greeted(std::string(kIdleOffered) + R"(
        C: tk3 SELECT INBOX (CONDSTORE)
        S: * 100000 EXISTS
        S: * OK [UIDVALIDITY 77] ok
        S: * OK [HIGHESTMODSEQ 90071992547409] ok
        S: tk3 OK [READ-WRITE] done
        C: tk4 FETCH 1:* (FLAGS) (CHANGEDSINCE 90071992547000)
        S: * 7 FETCH (FLAGS (\Seen) MODSEQ (90071992547401))
        S: * 99 FETCH (FLAGS (\Deleted \Seen) MODSEQ (90071992547409))
        S: tk4 OK done
        C: tk5 UID FETCH 1:* (FLAGS) (CHANGEDSINCE 0)
        S: * 7 FETCH (UID 1007 FLAGS () MODSEQ (5))
        S: tk5 OK done
    )"));
    imap.SetCondStore(true);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.HighestModSeq(), 90071992547409);
    int32_t count = 0;
    Imap4::OptionalNumbers numbers;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.FetchChangedSince(90071992547000, numbers, flags, count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(numbers, (std::vector<int32_t>{7, 99}));
    EXPECT_EQ(flags, (std::vector<int32_t>{2, 3}));
    imap.SetUseUid(true);
    ASSERT_EQ(imap.FetchChangedSince(-5, numbers, flags, count), 0);
    EXPECT_EQ(numbers, (std::vector<int32_t>{1007}));
    EXPECT_TRUE(Finish());
}

TEST_F(MessagesTest, WithoutCondStoreNothingIsAskedOfTheServer) {
    Start(Greeted(std::string(kNothingOffered) + R"(
        C: tk3 SELECT INBOX
        S: * 3 EXISTS
        S: tk3 OK done
    )"));
    imap.SetCondStore(true);
    ASSERT_EQ(imap.SelectMailBox(), 0);  // no "(CONDSTORE)" for a server that lacks it
    EXPECT_EQ(imap.HighestModSeq(), 0);
    Imap4::OptionalNumbers numbers;
    Imap4::OptionalNumbers flags;
    int32_t count = 0;
    EXPECT_EQ(imap.FetchChangedSince(1, numbers, flags, count), 2031);
    EXPECT_FALSE(numbers.has_value());
    EXPECT_TRUE(Finish());
}

TEST_F(MessagesTest, StatusWithUidNextAndUidValidity) {
    Start(Greeted(R"(
        C: tk2 STATUS Sent (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)
        S: * STATUS Sent (MESSAGES 12 RECENT 1 UIDNEXT 4294967295 UIDVALIDITY 1700000000 UNSEEN 3)
        S: tk2 OK done
        C: tk3 STATUS Drafts (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)
        S: * STATUS Drafts (MESSAGES 2)
        S: tk3 OK done
    )"));
    int32_t messages = 0;
    int32_t recent = 0;
    int32_t unseen = 0;
    int64_t uidNext = 0;
    int64_t uidValidity = 0;
    ASSERT_EQ(imap.Status("Sent", messages, recent, unseen, uidNext, uidValidity), 0);
    EXPECT_EQ(std::vector<int64_t>({messages, recent, unseen, uidNext, uidValidity}),
              std::vector<int64_t>({12, 1, 3, 4294967295, 1700000000}));
    ASSERT_EQ(imap.Status("Drafts", messages, recent, unseen, uidNext, uidValidity), 0);
    EXPECT_EQ(std::vector<int64_t>({messages, recent, unseen, uidNext, uidValidity}),
              std::vector<int64_t>({2, 0, 0, 0, 0}));
    EXPECT_TRUE(Finish());
}

struct ListCase {
    const char* name;
    const char* dialogue;
    std::vector<std::string> names;
    std::vector<std::string> attributes;
};

class ListAttributes : public MessagesTest, public testing::WithParamInterface<ListCase> {};

TEST_P(ListAttributes, NamesWithTheirAttributes) {
    Start(Greeted(GetParam().dialogue));
    Imap4::OptionalList names;
    Imap4::OptionalList attributes;
    int32_t count = 0;
    ASSERT_EQ(imap.ListMailBoxAttributes("", "*", names, attributes, count), 0);
    EXPECT_EQ(names, GetParam().names);
    EXPECT_EQ(attributes, GetParam().attributes);
    EXPECT_EQ(count, static_cast<int32_t>(GetParam().names.size()));
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    SpecialUse, ListAttributes,
    testing::Values(ListCase{"Offered",
                             R"(
            C: tk2 CAPABILITY
            S: * CAPABILITY IMAP4rev1 SPECIAL-USE
            S: tk2 OK done
            C: tk3 LIST "" * RETURN (SPECIAL-USE)
            S: * LIST (\HasNoChildren) "/" INBOX
            S: * LIST (\HasNoChildren \Sent) "/" "Sent Items"
            S: * LIST (\Trash) "/" "[Gmail]/Ta \"x\""
            S: * LIST (\Drafts) NIL {8}
            S: &Tgtm+A-
            S: * LIST () "." &ZeVnLA-
            S: tk3 OK done
        )",
                             {"INBOX", "Sent Items", "[Gmail]/Ta \"x\"", "下書", "日本"},
                             {"\\HasNoChildren", "\\HasNoChildren \\Sent", "\\Trash", "\\Drafts",
                              ""}},
                    ListCase{"NotOffered",
                             R"(
            C: tk2 CAPABILITY
            S: * CAPABILITY IMAP4rev1
            S: tk2 OK done
            C: tk3 LIST "" *
            S: * LIST (\Noselect) "/" ""
            S: * 1 EXISTS
            S: tk3 OK done
        )",
                             {""},
                             {"\\Noselect"}},
                    ListCase{"NamesBeyondCp932",
                             R"(
            C: tk2 CAPABILITY
            S: * CAPABILITY IMAP4rev1 SPECIAL-USE
            S: tk2 OK done
            C: tk3 LIST "" * RETURN (SPECIAL-USE)
            S: * LIST (\Archive) "/" "&2D3eAA- Archiv"
            S: * LIST (\Junk) "/" {10}
            S: &1VytbcW0-
            S: * LIST () "/" Gr&APwA3w-e
            S: tk3 OK done
        )",
                             {"😀 Archiv", "한국어", "Grüße"},
                             {"\\Archive", "\\Junk", ""}}),
    [](const testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Korvel::Test
