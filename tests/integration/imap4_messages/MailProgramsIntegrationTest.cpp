// What mail programs need of IMAP, against the real Dovecot of
// scripts/mail-servers.sh (it offers UIDPLUS, MOVE, IDLE, SPECIAL-USE and
// CONDSTORE): UIDs that stay right while a second connection expunges; MOVE and
// the UIDPLUS fallback moving exactly the messages asked; IDLE woken by a
// delivery through Postfix and by another connection's flag change, and NOOP
// polling in its place (the server taken for one without IDLE); the newest 20
// of 10,000 messages listed without fetching the rest; CONDSTORE giving exactly the
// messages another connection changed; the special-use folders and STATUS.
// Each test works in a mailbox of its own (filled straight into its Maildir
// folder, or appended), so tests sharing the account do not meet.
#include <unistd.h>

#include <korvel/Imap4.h>
#include <korvel/Platform.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imap4/Imap4EngineAccess.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// A logged-in session of `user` with `mailbox` selected (when not empty).
void OpenSession(Imap4& session, const MailUser& user, const std::string& mailbox) {
    session.SetRemoteHost(MailServers::ImapHost());
    session.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
    session.SetUserID(user.name);
    session.SetPassword(user.password);
    session.SetReceiveTimeOut(60000);
    session.SetSendTimeOut(60000);
    session.SetShowErrorMessage(tkErrorMessageOff);
    ASSERT_EQ(session.Connect(), 0);
    ASSERT_EQ(session.LogIn(), 0);
    if (!mailbox.empty()) {
        session.SetMailBoxName(mailbox);
        ASSERT_EQ(session.SelectMailBox(), 0);
    }
}

class MailPrograms : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        static std::atomic<int> counter{0};
        token = "kvp" + std::to_string(::getpid()) + "x" + std::to_string(counter++);
        OpenSession(imap, User(), "");
        ASSERT_EQ(imap.CreateMailBox(token), 0);
    }
    void TearDown() override {
        if (other.IsConnected()) {
            other.LogOut();
        }
        if (imap.IsConnected()) {
            imap.CloseMailBox();
            imap.DeleteMailBox(token);
            imap.DeleteMailBox(token + "-to");
            imap.LogOut();
        }
        std::error_code ignored;
        fs::remove(trace, ignored);
    }
    static const MailUser& User() { return MailServers::User(2); }

    /// Fills the test's mailbox with `count` messages "m0", "m1", ... and selects it.
    void Fill(std::size_t count) {
        ASSERT_TRUE(DeliverManyToMaildir(User().maildir + "/." + token, count, [](std::size_t k) {
            return SimpleMessage("jiro@example.test", "m" + std::to_string(k));
        }));
        imap.SetMailBoxName(token);
        ASSERT_EQ(imap.SelectMailBox(), 0);
        ASSERT_EQ(imap.NumOfMails(), static_cast<int32_t>(count));
    }
    /// The Subject of message (or UID) `number` as `session` names it.
    static std::string SubjectOf(Imap4& session, int32_t number) {
        Imap4::OptionalString header;
        EXPECT_EQ(session.FetchMailHeader(number, header), 0);
        const std::string text = header.value_or("");
        const std::size_t at = text.find("Subject: ");
        return at == std::string::npos ? "?" : text.substr(at + 9, text.find('\r', at) - at - 9);
    }
    /// The subjects of the selected mailbox in order.
    static std::vector<std::string> Subjects(Imap4& session) {
        session.SetUseUid(false);
        session.SetListMailFormat("%Subject:/4");
        Imap4::OptionalList entries;
        Imap4::OptionalNumbers flags;
        EXPECT_EQ(session.ListMail(entries, flags), 0);
        std::vector<std::string> subjects;
        for (std::string entry : entries.value_or(std::vector<std::string>{})) {
            entry.erase(entry.find_last_not_of(' ') + 1);
            subjects.push_back(entry);
        }
        return subjects;
    }
    /// UIDs of the selected mailbox's messages, in order.
    static std::vector<int32_t> Uids(Imap4& session) {
        session.SetUseUid(true);
        Imap4::OptionalNumbers uids;
        EXPECT_EQ(session.Search("ALL", uids), 0);
        return uids.value_or(std::vector<int32_t>{});
    }

    Imap4 imap;
    Imap4 other;
    std::string token;
    fs::path trace;
};

TEST_F(MailPrograms, UidsStayRightWhileAnotherConnectionExpunges) {
    Fill(6);
    EXPECT_GT(imap.UidValidity(), 0);
    EXPECT_GT(imap.UidNext(), 0);
    const std::vector<int32_t> uids = Uids(imap);
    ASSERT_EQ(uids.size(), 6U);
    OpenSession(other, User(), token);
    ASSERT_EQ(other.Store("1:2", "+FLAGS (\\Deleted)"), 0);
    ASSERT_EQ(other.Expunge(), 0);
    // the first session has not heard of the expunges yet; the UIDs still name m3, m4
    imap.SetUseUid(true);
    EXPECT_EQ(SubjectOf(imap, uids[3]), "m3");
    ASSERT_EQ(imap.Store(std::to_string(uids[4]), "+FLAGS (\\Flagged)"), 0);
    Imap4::OptionalNumbers flagged;
    ASSERT_EQ(other.Noop(), 0);  // Dovecot tells a session of others' changes between commands
    ASSERT_EQ(other.Search("FLAGGED", flagged), 0);
    ASSERT_EQ(flagged, std::vector<int32_t>{3});  // m4 is message 3 now
    EXPECT_EQ(SubjectOf(other, 3), "m4");
}

TEST_F(MailPrograms, MoveAndTheFallbackMoveExactlyTheMessagesAsked) {
    Fill(6);
    ASSERT_EQ(imap.CreateMailBox(token + "-to"), 0);
    // m0 was flagged \Deleted by the user: the fallback must leave it
    ASSERT_EQ(imap.Store("1", "+FLAGS (\\Deleted)"), 0);
    imap.SetUseUid(false);
    ASSERT_EQ(imap.Move("2:3", token + "-to"), 0);  // MOVE
    EXPECT_EQ(imap.CopyTargetUids(), "1:2");
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"m0", "m3", "m4", "m5"}));
    // the same server as one without MOVE: COPY, UID STORE, UID EXPUNGE
    Imap4EngineAccess::Engine(imap)->m_session.Observe("* CAPABILITY IMAP4rev1 UIDPLUS\r\n");
    ASSERT_EQ(imap.Move("3", token + "-to"), 0);
    EXPECT_EQ(imap.CopyTargetUids(), "3");
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"m0", "m3", "m5"}));
    Imap4EngineAccess::Engine(imap)->m_session.Observe("* CAPABILITY IMAP4rev1\r\n");
    EXPECT_EQ(imap.Move("1", token + "-to"), 2031);
    imap.SetMailBoxName(token + "-to");
    ASSERT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"m1", "m2", "m4"}));
}

TEST_F(MailPrograms, IdleWakesOnADeliveryThroughPostfix) {
    imap.SetMailBoxName("INBOX");
    ASSERT_EQ(imap.SelectMailBox(), 0);
    const MaildirSnapshot before = SnapshotMaildir(User().maildir);
    std::atomic<int64_t> deliveredAt{0};
    std::thread sender([&] {
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_EQ(SendThroughPostfix(User().address, "idle " + token, "wake up"), 0);
        if (WaitForNewMessage(User().maildir, before)) {
            deliveredAt = Clock::now().time_since_epoch().count();
        }
    });
    Imap4::OptionalList changes;
    const int16_t status = imap.Idle(30000, changes);
    const auto wokenAt = Clock::now();
    sender.join();
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(changes && !changes->empty());
    EXPECT_TRUE(std::any_of(changes->begin(), changes->end(), [](const std::string& c) {
        return c.ends_with(" EXISTS");
    })) << testing::PrintToString(*changes);
    ASSERT_NE(deliveredAt.load(), 0);
    const auto delay = wokenAt - Clock::time_point(Clock::duration(deliveredAt.load()));
    EXPECT_LT(delay, milliseconds(1000));
}

TEST_F(MailPrograms, IdleWakesOnAnotherConnectionsFlagChangeAndStops) {
    Fill(3);
    OpenSession(other, User(), token);
    std::atomic<int64_t> changedAt{0};
    std::thread changer([&] {
        std::this_thread::sleep_for(milliseconds(500));
        EXPECT_EQ(other.Store("2", "+FLAGS (\\Flagged)"), 0);
        changedAt = Clock::now().time_since_epoch().count();
    });
    Imap4::OptionalList changes;
    ASSERT_EQ(imap.Idle(30000, changes), 0);
    const auto wokenAt = Clock::now();
    changer.join();
    ASSERT_TRUE(changes);
    EXPECT_EQ(changes->front().substr(0, 8), "2 FETCH ") << testing::PrintToString(*changes);
    EXPECT_LT(wokenAt - Clock::time_point(Clock::duration(changedAt.load())), milliseconds(1000));
    // ended from another thread: the connection stays usable
    std::thread stopper([&] {
        std::this_thread::sleep_for(milliseconds(300));
        imap.StopIdle();
    });
    ASSERT_EQ(imap.Idle(0, changes), 0);
    stopper.join();
    EXPECT_EQ(changes, std::vector<std::string>{});
    EXPECT_EQ(imap.Noop(), 0);
}

TEST_F(MailPrograms, WithoutIdleNoopPollingSeesAnotherConnectionsExpunge) {
    Fill(3);
    OpenSession(other, User(), token);
    // the same server as one without IDLE: NOOP every 100 ms
    Imap4EngineAccess::Engine(imap)->m_session.Observe("* CAPABILITY IMAP4rev1 UIDPLUS\r\n");
    imap.SetPollInterval(100);
    // the flag first, taken in by a NOOP, so that the poll sees the expunge alone
    ASSERT_EQ(other.Store("1", "+FLAGS (\\Deleted)"), 0);
    ASSERT_EQ(imap.Noop(), 0);
    std::thread expunger([&] {
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(other.Expunge(), 0);
    });
    Imap4::OptionalList changes;
    ASSERT_EQ(imap.Idle(20000, changes), 0);
    expunger.join();
    ASSERT_TRUE(changes);
    EXPECT_NE(std::find(changes->begin(), changes->end(), "1 EXPUNGE"), changes->end())
        << testing::PrintToString(*changes);
    EXPECT_EQ(Subjects(imap), (std::vector<std::string>{"m1", "m2"}));
}

TEST_F(MailPrograms, NewestTwentyOfTenThousandWithoutFetchingTheRest) {
    Fill(10000);
    trace = fs::temp_directory_path() / (token + ".trace");
    imap.SetTraceFileName(trace.string());
    imap.SetTraceOption(tkTraceToFile);
    imap.SetUseUid(true);
    imap.SetNumbering(true);
    imap.SetListMailFormat("%Subject:/6");
    int32_t count = 0;
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListNewestMails(20, count, entries, flags), 0);
    imap.SetTraceOption(tkTraceOff);
    ASSERT_EQ(count, 20);
    ASSERT_TRUE(entries);
    const int64_t lastUid = imap.UidNext() - 1;
    EXPECT_EQ(entries->front(), std::to_string(lastUid - 19) + " m9980 ");
    EXPECT_EQ(entries->back(), std::to_string(lastUid) + " m9999 ");
    const std::string traced = ReadFile(trace);
    EXPECT_NE(traced.find("FETCH 9981:10000 (UID FLAGS"), std::string::npos);
    std::size_t responses = 0;
    for (std::size_t at = traced.find(" FETCH (UID"); at != std::string::npos;
         at = traced.find(" FETCH (UID", at + 1)) {
        ++responses;
    }
    EXPECT_EQ(responses, 20U);
}

TEST_F(MailPrograms, CondStoreGivesExactlyTheMessagesAnotherConnectionChanged) {
    ASSERT_TRUE(DeliverManyToMaildir(User().maildir + "/." + token, 50, [](std::size_t k) {
        return SimpleMessage("jiro@example.test", "c" + std::to_string(k));
    }));
    imap.SetCondStore(true);
    imap.SetMailBoxName(token);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    const int64_t modseq = imap.HighestModSeq();
    ASSERT_GT(modseq, 0);
    OpenSession(other, User(), token);
    ASSERT_EQ(other.Store("3", "+FLAGS (\\Seen)"), 0);
    ASSERT_EQ(other.Store("17,42", "+FLAGS (\\Flagged)"), 0);
    Imap4::OptionalNumbers numbers;
    Imap4::OptionalNumbers flags;
    int32_t count = 0;
    ASSERT_EQ(imap.FetchChangedSince(modseq, numbers, flags, count), 0);
    ASSERT_TRUE(numbers);
    std::vector<int32_t> changed = *numbers;
    std::sort(changed.begin(), changed.end());
    EXPECT_EQ(changed, (std::vector<int32_t>{3, 17, 42}));
}

TEST_F(MailPrograms, SpecialUseFoldersAndStatus) {
    Imap4::OptionalList names;
    Imap4::OptionalList attributes;
    int32_t count = 0;
    ASSERT_EQ(imap.ListMailBoxAttributes("", "*", names, attributes, count), 0);
    ASSERT_TRUE(names && attributes);
    std::vector<std::string> found;
    for (std::size_t i = 0; i < names->size(); ++i) {
        for (const char* use : {"\\Sent", "\\Trash", "\\Drafts", "\\Junk", "\\Archive"}) {
            if ((*attributes)[i].find(use) != std::string::npos) {
                found.push_back(std::string(use) + "=" + (*names)[i]);
            }
        }
    }
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, (std::vector<std::string>{"\\Archive=Archive", "\\Drafts=Drafts",
                                               "\\Junk=Junk", "\\Sent=Sent", "\\Trash=Trash"}));
    ASSERT_TRUE(DeliverManyToMaildir(User().maildir + "/." + token, 4, [](std::size_t k) {
        return SimpleMessage("jiro@example.test", "s" + std::to_string(k));
    }));
    int32_t messages = 0;
    int32_t recent = 0;
    int32_t unseen = 0;
    int64_t uidNext = 0;
    int64_t uidValidity = 0;
    ASSERT_EQ(imap.Status(token, messages, recent, unseen, uidNext, uidValidity), 0);
    EXPECT_EQ(messages, 4);
    EXPECT_EQ(unseen, 4);
    EXPECT_EQ(uidNext, 5);
    EXPECT_GT(uidValidity, 0);
}

}  // namespace
}  // namespace Korvel::Test
