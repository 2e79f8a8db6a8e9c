// The Pop3 component against the real Dovecot of scripts/mail-servers.sh: USER/PASS
// and APOP logins and a wrong password; STAT, LIST, UIDL, TOP, DELE, RSET and QUIT
// on messages delivered through the real Postfix; Japanese subjects decoded in
// ListMail items and table rows; and a message split by this library's Smtp,
// listed as one entry whose deletion removes every fragment on the server.
//
// Each test that lists a maildrop has a user of its own (support/Maildrop.h), so
// the tests may run in parallel with each other and with the SMTP tests.
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "pop3/Pop3EngineAccess.h"
#include "support/MailServers.h"
#include "support/Maildrop.h"

namespace Korvel::Test {
namespace {

class DovecotTest : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetReceiveTimeOut(20000);
    }
    void TearDown() override {
        if (pop3.IsConnected()) {
            pop3.Quit();
        }
        SetMessageBoxHandler({});
    }

    /// Connects and logs in as `user`; false when either step fails.
    bool LogIn(const MailUser& user, PopAuthTypeValues type = tkAuthApop) {
        pop3.SetUserID(user.name);
        pop3.SetPassword(user.password);
        pop3.SetAuthType(type);
        const int16_t connected = pop3.Connect();
        EXPECT_EQ(connected, 0);
        if (connected != 0) {
            return false;
        }
        const int16_t authenticated = pop3.Authenticate();
        EXPECT_EQ(authenticated, 0) << pop3.LastErrorText();
        return authenticated == 0;
    }

    /// An empty maildrop for `user`, emptied through POP3 so that Dovecot's index
    /// agrees with the Maildir.
    static void Empty(const MailUser& user) { ASSERT_TRUE(EmptyMaildropThroughPop3(user)); }

    int16_t Count() {
        int16_t count = -1;
        int32_t size = -1;
        EXPECT_EQ(pop3.Stat(count, size), 0);
        return count;
    }

    Pop3 pop3;
    std::vector<std::string> shown;
};

// ---- Logins ---------------------------------------------------------------------------------

TEST_F(DovecotTest, UserPassAndApopLogIn) {
    const MailUser& taro = MailServers::User(0);
    for (const PopAuthTypeValues type : {tkAuthPlain, tkAuthApop}) {
        ASSERT_TRUE(LogIn(taro, type)) << type;
        const std::string greeting = Pop3EngineAccess::Engine(pop3).m_szGreeting.data();
        EXPECT_NE(greeting.find('<'), std::string::npos) << "Dovecot offers APOP: " << greeting;
        EXPECT_GE(Count(), 0);
        EXPECT_EQ(pop3.Noop(), 0);
        EXPECT_EQ(pop3.Quit(), 0);
    }
}

TEST_F(DovecotTest, APasswordWithABlankQuoteAndBackslashLogsInBothWays) {
    const MailUser& kyoko = MailServers::User(3);
    for (const PopAuthTypeValues type : {tkAuthPlain, tkAuthApop}) {
        ASSERT_TRUE(LogIn(kyoko, type)) << type;
        EXPECT_EQ(pop3.Quit(), 0);
    }
}

TEST_F(DovecotTest, AWrongPasswordIsRefused) {
    MailUser wrong = MailServers::User(1);
    wrong.password = "not-" + wrong.password;
    struct Case {
        PopAuthTypeValues type;
        int16_t status;
    };
    for (const Case c : {Case{tkAuthPlain, 1124}, Case{tkAuthApop, 1173}}) {
        pop3.SetUserID(wrong.name);
        pop3.SetPassword(wrong.password);
        pop3.SetAuthType(c.type);
        ASSERT_EQ(pop3.Connect(), 0);
        EXPECT_EQ(pop3.Authenticate(), c.status);
        EXPECT_EQ(pop3.LastErrorText().rfind("-ERR", 0), 0U) << pop3.LastErrorText();
        EXPECT_TRUE(pop3.IsConnected());
        EXPECT_EQ(pop3.Quit(), 0);
    }
}

// ---- Commands on mail delivered through Postfix ------------------------------------------------

TEST_F(DovecotTest, StatListUidlTopDeleResetAndQuitOnDeliveredMail) {
    const MailUser& user = MaildropUser("pop3a");
    Empty(user);
    const MaildirSnapshot before = SnapshotMaildir(user.maildir);
    for (const char* subject : {"first", "second", "third"}) {
        ASSERT_EQ(SendThroughPostfix(user.address, subject, std::string("body of ") + subject), 0);
    }
    ASSERT_TRUE(WaitForNewMessages(user.maildir, before, 3));

    ASSERT_TRUE(LogIn(user));
    EXPECT_EQ(Count(), 3);

    int16_t count = 0;
    OptionalList list;
    ASSERT_EQ(pop3.ListMessageID(count, list), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ((*list)[0].rfind("1 ", 0), 0U);

    OptionalList ids;
    ASSERT_EQ(pop3.GetUIDLList(count, ids), 0);
    ASSERT_EQ(count, 3);
    std::optional<std::string> uidl;
    ASSERT_EQ(pop3.GetUIDL(2, uidl), 0);
    EXPECT_EQ(uidl, (*ids)[1]);

    pop3.SetListMailFormat("%Subject/8|%From/5");
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(count, items), 0);
    ASSERT_TRUE(items);
    // Dovecot numbers the messages in the order it found the files: find each by
    // its subject.
    auto numberOf = [&items](const std::string& subject) -> int16_t {
        for (std::size_t i = 0; i < items->size(); ++i) {
            if ((*items)[i] == std::to_string(i + 1) + "    " + subject) {
                return static_cast<int16_t>(i + 1);
            }
        }
        return 0;
    };
    const int16_t first = numberOf("first  | Taro");
    const int16_t second = numberOf("second | Taro");
    const int16_t third = numberOf("third  | Taro");
    ASSERT_GT(first, 0) << testing::PrintToString(*items);
    ASSERT_GT(second, 0) << testing::PrintToString(*items);
    ASSERT_GT(third, 0) << testing::PrintToString(*items);
    // TOP of each number gives that message's own header, whatever order Postfix
    // delivered them in.
    for (const auto& [number, subject] :
         {std::pair{first, "first"}, std::pair{second, "second"}, std::pair{third, "third"}}) {
        OptionalList header;
        ASSERT_EQ(pop3.RetrieveHeader(number, header), 0);
        EXPECT_NE(std::find(header->begin(), header->end(), std::string("Subject: ") + subject),
                  header->end())
            << testing::PrintToString(*header);
    }

    // DELE, RSET undoes it; DELE again and QUIT removes the message.
    EXPECT_EQ(pop3.Delete(first), 0);
    EXPECT_EQ(pop3.Reset(), 0);
    EXPECT_EQ(pop3.Delete(second), 0);
    EXPECT_EQ(pop3.Delete(99), 1141);
    EXPECT_EQ(pop3.Quit(), 0);

    ASSERT_TRUE(LogIn(user));
    EXPECT_EQ(Count(), 2);
    pop3.SetNumbering(false);
    ASSERT_EQ(pop3.ListMail(count, items), 0);
    std::vector<std::string> left = *items;
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"   first  | Taro", "   third  | Taro"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- Japanese subjects -------------------------------------------------------------------------

TEST_F(DovecotTest, JapaneseSubjectsAreListedDecodedInItemsAndRows) {
    const MailUser& user = MaildropUser("pop3b");
    Empty(user);
    ASSERT_TRUE(DeliverToMaildir(
        user.maildir, SimpleMessage(user.address, "=?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?=")));
    ASSERT_TRUE(DeliverToMaildir(
        user.maildir, SimpleMessage(user.address, "=?ISO-2022-JP?B?GyRCJUYlOSVIN29MPhsoQg==?=")));
    const MaildirSnapshot before = SnapshotMaildir(user.maildir);
    ASSERT_EQ(SendThroughPostfix(user.address, "日本語の件名です", "本文"), 0);
    ASSERT_TRUE(WaitForNewMessages(user.maildir, before, 1));

    ASSERT_TRUE(LogIn(user));
    pop3.SetNumbering(false);
    pop3.SetListMailFormat("[%Subject/17]");
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 3U);
    // The message through Postfix has a MIME header ("M"); the two files have none.
    std::vector<std::string> sorted = *items;
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), "  [ 会議の件        ]"), sorted.end())
        << sorted[0];
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), "  [ テスト件名      ]"), sorted.end())
        << sorted[1];
    EXPECT_NE(std::find(sorted.begin(), sorted.end(), "M [ 日本語の件名です]"), sorted.end())
        << sorted[2];

    std::shared_ptr<DataSet> ds;
    ASSERT_EQ(pop3.ListMail(ds), 0);
    ASSERT_TRUE(ds);
    std::vector<std::string> subjects;
    for (const DataRow& row : ds->Tables().front()->Rows()) {
        subjects.push_back(row.Get("Subject").value_or("<none>"));
    }
    std::sort(subjects.begin(), subjects.end());
    std::vector<std::string> expected = {" 会議の件", " テスト件名", " 日本語の件名です"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(subjects, expected);
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- A message split by Smtp
// ---------------------------------------------------------------------

TEST_F(DovecotTest, FragmentsOfASplitMessageAreOneEntryWhoseDeletionRemovesThemAll) {
    const MailUser& user = MaildropUser("pop3c");
    Empty(user);
    ASSERT_TRUE(DeliverToMaildir(user.maildir, SimpleMessage(user.address, "ordinary")));
    const MaildirSnapshot before = SnapshotMaildir(user.maildir);
    std::string body;
    for (int i = 0; body.size() < 120000; ++i) {
        body += "line " + std::to_string(i) + " of a message long enough to be split\r\n";
    }
    ASSERT_EQ(SendThroughPostfix(user.address, "split", body, true), 0);
    ASSERT_TRUE(WaitForNewMessages(user.maildir, before, 3));

    ASSERT_TRUE(LogIn(user));
    EXPECT_EQ(Count(), 4);
    pop3.SetMessagePartial(tkMsgPartial);
    pop3.SetListMailFormat("%Subject/12");
    int16_t count = 0;
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(count, items), 0);
    ASSERT_EQ(count, 2) << (items ? (*items)[0] : "");
    std::string group;
    for (const std::string& item : *items) {
        if (item.find("split") != std::string::npos) {
            group = item;
        }
    }
    ASSERT_FALSE(group.empty());
    EXPECT_EQ(group.substr(group.find(' ') + 1, 4), "M P ") << group;

    OptionalList list;
    ASSERT_EQ(pop3.ListMessageID(count, list), 0);
    ASSERT_EQ(count, 2);
    const Pop3Core& core = Pop3EngineAccess::Engine(pop3);
    int16_t representative = 0;
    for (const MailListEntry& entry : core.m_pMailList) {
        if (entry.IsGroup()) {
            representative = entry.sMsgNumber;
            EXPECT_EQ(entry.sPartTotal, 3);
            EXPECT_EQ(entry.bComplete, 1);
            EXPECT_GT(entry.lSize, 120000);
        }
    }
    ASSERT_GT(representative, 0);
    EXPECT_EQ(pop3.Delete(representative), 0);
    EXPECT_EQ(pop3.Quit(), 0);

    ASSERT_TRUE(LogIn(user));
    EXPECT_EQ(Count(), 1);
    OptionalList left;
    pop3.SetMessagePartial(tkMsgSingle);
    ASSERT_EQ(pop3.ListMail(left), 0);
    ASSERT_EQ(left->size(), 1U);
    EXPECT_NE(left->front().find("ordinary"), std::string::npos);
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
