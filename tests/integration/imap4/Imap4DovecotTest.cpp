// The Imap4 component against the real Dovecot of scripts/mail-servers.sh: LOGIN
// for every test user (one password holds a blank, a double quote and a
// backslash), AUTHENTICATE PLAIN, SELECT / EXAMINE / STATUS counts after
// deliveries through the real Postfix, the life of a mailbox named in Japanese
// and of one named in every script (emoji, Korean, Cyrillic) with searches whose
// words only UTF-8 carries, and the server-wide commands.
#include <sys/stat.h>
#include <unistd.h>

#include <korvel/Imap4.h>
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "codec/CUtil.h"
#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

constexpr int32_t kTimeOut = 10000;

/// A name no other test run uses: `stem`, this process's id and a counter.
std::string UniqueName(const std::string& stem) {
    static int counter = 0;
    return stem + "-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

bool Contains(const Imap4::OptionalList& names, const std::string& name) {
    return names && std::find(names->begin(), names->end(), name) != names->end();
}

class Imap4Dovecot : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        imap.SetRemoteHost(MailServers::ImapHost());
        imap.SetRemotePort(static_cast<int16_t>(MailServers::ImapPort()));
        imap.SetReceiveTimeOut(kTimeOut);
        imap.SetSendTimeOut(kTimeOut);
        imap.SetConnectTimeOut(kTimeOut);
    }
    void TearDown() override { SetMessageBoxHandler({}); }

    /// Connects and logs in as `user`; fails the test otherwise.
    void LogInAs(const MailUser& user) {
        ASSERT_EQ(imap.Connect(), 0);
        imap.SetUserID(user.name);
        imap.SetPassword(user.password);
        ASSERT_EQ(imap.LogIn(), 0) << imap.LastErrorText().value_or("");
    }

    /// Sends `count` messages through Postfix to `address`.
    static void Deliver(const std::string& address, int count) {
        Smtp smtp;
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(kTimeOut);
        smtp.SetSendTimeOut(kTimeOut);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{address});
        ASSERT_EQ(smtp.Connect(), 0);
        for (int i = 0; i < count; ++i) {
            smtp.SetSubject("IMAP count " + std::to_string(i));
            smtp.SetDocInput("message " + std::to_string(i));
            ASSERT_EQ(smtp.SendMessage(), 0);
        }
        smtp.Quit();
    }

    /// STATUS of `mailbox` until it reports `messages`, within the delivery wait.
    bool WaitForMessages(const std::string& mailbox, int32_t messages) {
        const auto deadline = std::chrono::steady_clock::now() + kDeliveryWait;
        int32_t found = -1, recent = 0, unseen = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            imap.SetShowErrorMessage(tkErrorMessageOff);
            const int16_t status = imap.Status(mailbox, found, recent, unseen);
            imap.SetShowErrorMessage(tkErrorMessageOn);
            if (status == 0 && found >= messages) {
                return found == messages;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    Imap4 imap;
    std::vector<std::string> shown;
};

TEST_F(Imap4Dovecot, EveryTestUserLogsInAndOut) {
    for (std::size_t i = 0; i < MailServers::UserCount(); ++i) {
        const MailUser& user = MailServers::User(i);
        LogInAs(user);
        EXPECT_EQ(imap.Noop(), 0) << user.name;
        EXPECT_EQ(imap.LogOut(), 0) << user.name;
        EXPECT_FALSE(imap.IsConnected()) << user.name;
    }
    EXPECT_TRUE(shown.empty());
}

TEST_F(Imap4Dovecot, WrongPasswordIsRefusedWithNo) {
    ASSERT_EQ(imap.Connect(), 0);
    imap.SetUserID(MailServers::User(3).name);
    imap.SetPassword("not \"the\" password\\");
    imap.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_EQ(imap.LogIn(), 2013);
    EXPECT_TRUE(imap.LastErrorText().value_or("").starts_with("NO ")) << *imap.LastErrorText();
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, AuthenticatePlainRefusedInTheClearThenSentAsTheHostWroteIt) {
    const MailUser& user = MailServers::User(3);
    ASSERT_EQ(imap.Connect(), 0);
    // PLAIN built from the credentials would reveal them without TLS: refused, nothing sent.
    imap.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_EQ(imap.Authenticate("PLAIN"), 2112);
    imap.SetShowErrorMessage(tkErrorMessageOn);
    const std::string credentials = std::string(1, '\0') + user.name + '\0' + user.password;
    std::string encoded(CUtil::Base64EncodeGetRequiredLength(static_cast<int>(credentials.size()),
                                                             CUtil::kBase64NoLineBreaks),
                        '\0');
    int length = static_cast<int>(encoded.size());
    ASSERT_EQ(CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(credentials.data()),
                                  static_cast<int>(credentials.size()), encoded.data(), &length,
                                  CUtil::kBase64NoLineBreaks),
              1);
    encoded.resize(static_cast<std::size_t>(length));
    EXPECT_EQ(imap.Authenticate("PLAIN " + encoded), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, CountsAfterDeliveriesThroughPostfix) {
    const MailUser& user = MailServers::User(2);
    const std::string box = UniqueName("KorvelCount");
    Deliver(user.name + "+" + box + "@" + MailServers::Domain(), 3);
    LogInAs(user);
    ASSERT_TRUE(WaitForMessages(box, 3));

    imap.SetMailBoxName(box);
    EXPECT_EQ(imap.ExamineMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 3);
    EXPECT_EQ(imap.NumOfUnseen(), 1);  // the first unseen message's number
    EXPECT_NE(imap.Result().value_or("").find("* 3 EXISTS\r\n"), std::string::npos);

    EXPECT_EQ(imap.SelectMailBox(), 0);
    EXPECT_EQ(imap.NumOfMails(), 3);
    EXPECT_EQ(imap.NumOfRecents(), 3);
    EXPECT_EQ(imap.NumOfUnseen(), 1);

    imap.SetSyncStatusResults(true);
    int32_t messages = 0, recent = 0, unseen = 0;
    EXPECT_EQ(imap.Status(box, messages, recent, unseen), 0);
    EXPECT_EQ(messages, 3);
    EXPECT_EQ(unseen, 3);
    EXPECT_EQ(imap.NumOfUnseen(), 3);

    EXPECT_EQ(imap.CheckMailBox(), 0);
    EXPECT_NE(imap.Result().value_or("").find(" OK "), std::string::npos);
    EXPECT_EQ(imap.Expunge(), 0);
    EXPECT_EQ(imap.CloseMailBox(), 0);
    EXPECT_EQ(imap.MailBoxName(), box);
    imap.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_NE(imap.SelectMailBox(), 0);  // the engine's name was emptied by CLOSE
    imap.SetShowErrorMessage(tkErrorMessageOn);
    EXPECT_EQ(imap.DeleteMailBox(box), 0);
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, JapaneseMailboxIsCreatedListedRenamedSubscribedAndDeleted) {
    LogInAs(MailServers::User(1));
    const std::string name = UniqueName("受信箱 日本");
    const std::string renamed = UniqueName("保存 済み");
    Imap4::OptionalList names;
    int32_t count = 0;

    ASSERT_EQ(imap.CreateMailBox(name), 0) << imap.LastErrorText().value_or("");
    ASSERT_EQ(imap.ListMailBox("", "*", names, count), 0);
    EXPECT_TRUE(Contains(names, name)) << ::testing::PrintToString(names);
    EXPECT_TRUE(Contains(names, "INBOX"));
    EXPECT_EQ(count, static_cast<int32_t>(names->size()));

    int32_t messages = -1, recent = -1, unseen = -1;
    EXPECT_EQ(imap.Status(name, messages, recent, unseen), 0);
    EXPECT_EQ(messages, 0);

    EXPECT_EQ(imap.SubscribeMailBox(name), 0);
    ASSERT_EQ(imap.ListSubscribed("", "*", names), 0);
    EXPECT_TRUE(Contains(names, name)) << ::testing::PrintToString(names);

    EXPECT_EQ(imap.RenameMailBox(name, renamed), 0);
    ASSERT_EQ(imap.ListMailBox("", "*", names), 0);
    EXPECT_TRUE(Contains(names, renamed));
    EXPECT_FALSE(Contains(names, name));

    EXPECT_EQ(imap.UnsubscribeMailBox(name), 0);
    EXPECT_EQ(imap.SubscribeMailBox(renamed), 0);
    ASSERT_EQ(imap.ListSubscribed("", "*", names), 0);
    EXPECT_TRUE(Contains(names, renamed));
    EXPECT_FALSE(Contains(names, name));
    EXPECT_EQ(imap.UnsubscribeMailBox(renamed), 0);
    ASSERT_EQ(imap.ListSubscribed("", "*", names), 0);
    EXPECT_FALSE(Contains(names, renamed));

    EXPECT_EQ(imap.DeleteMailBox(renamed), 0);
    ASSERT_EQ(imap.ListMailBox("", "*", names), 0);
    EXPECT_FALSE(Contains(names, renamed));
    imap.SetShowErrorMessage(tkErrorMessageOff);
    EXPECT_EQ(imap.DeleteMailBox(renamed), 2013);
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, MailboxNamedInEveryScriptIsCreatedListedSelectedSearchedAndDeleted) {
    LogInAs(MailServers::User(1));
    // an emoji above U+FFFF (a surrogate pair in modified UTF-7), a ZWJ sequence,
    // Korean, Cyrillic and a combining mark
    const std::string name = UniqueName("Почта 😀 한국어 👨‍👩‍👧 e\u0301");
    Imap4::OptionalList names;
    ASSERT_EQ(imap.CreateMailBox(name), 0) << imap.LastErrorText().value_or("");
    ASSERT_EQ(imap.ListMailBox("", "*", names), 0);
    EXPECT_TRUE(Contains(names, name)) << ::testing::PrintToString(names);
    ASSERT_EQ(imap.ListMailBox("", "Почта 😀*", names), 0);
    EXPECT_EQ(names, std::vector<std::string>{name});

    // a Cyrillic subject (Ukrainian і lies outside JIS X 0208, the Russian
    // letters inside) and a Japanese one
    const std::string cyrillic =
        "From: a@example.test\r\nSubject: =?UTF-8?B?0JfQstGW0YIg0ZYg0J7RgtGH0ZHRgg==?=\r\n"
        "\r\nbody\r\n";
    const std::string japanese =
        "From: b@example.test\r\nSubject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n\r\nbody\r\n";
    ASSERT_EQ(imap.AppendToMailBox(name, "", "", cyrillic), 0) << imap.LastErrorText().value_or("");
    ASSERT_EQ(imap.AppendToMailBox(name, "", "", japanese), 0);
    int32_t messages = -1, recent = -1, unseen = -1;
    EXPECT_EQ(imap.Status(name, messages, recent, unseen), 0);
    EXPECT_EQ(messages, 2);

    imap.SetMailBoxName(name);
    ASSERT_EQ(imap.SelectMailBox(), 0) << imap.LastErrorText().value_or("");
    EXPECT_EQ(imap.NumOfMails(), 2);
    struct Search {
        std::string criteria;  // CHARSET UTF-8, ISO-2022-JP, UTF-8, UTF-8 (nothing found)
        std::vector<int32_t> found;
    };
    const Search kSearches[] = {{"SUBJECT \"Звіт і\"", {1}},
                                {"SUBJECT Отчёт", {1}},
                                {"SUBJECT 会議", {2}},
                                {"OR SUBJECT Звіт SUBJECT 会議", {1, 2}},
                                {"OR SUBJECT 한국 SUBJECT 😀", {}}};
    for (const Search& search : kSearches) {
        Imap4::OptionalNumbers found;
        ASSERT_EQ(imap.Search(search.criteria, found), 0) << imap.LastErrorText().value_or("");
        EXPECT_EQ(found, search.found) << search.criteria;
    }
    imap.SetListMailFormat("%Subject:/16|");
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    EXPECT_EQ(entries, (std::vector<std::string>{"Звіт і Отч|", "会議            |"}));

    EXPECT_EQ(imap.CloseMailBox(), 0);
    EXPECT_EQ(imap.DeleteMailBox(name), 0);
    ASSERT_EQ(imap.ListMailBox("", "*", names), 0);
    EXPECT_FALSE(Contains(names, name));
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, PartsNamedInOtherCharsetsAreListedAndSavedUnderTheirNames) {
    // names as Dovecot's BODYSTRUCTURE passes them on (an encoded word in
    // GB18030, an RFC 2231 value in KOI8-R), and the KOI8-R part saved: its file
    // named and its text written in UTF-8
    LogInAs(MailServers::User(1));
    const std::string name = UniqueName("parts");
    const std::string parts =
        "From: c@example.test\r\nSubject: parts\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
        "--b\r\nContent-Type: text/plain\r\n\r\nsee\r\n"
        "--b\r\nContent-Type: application/pdf; name=\"=?GB18030?B?sai45i5wZGY=?=\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
        "--b\r\nContent-Type: text/plain; charset=koi8-r\r\n"
        "Content-Disposition: attachment; filename*=koi8-r''%EF%D4%DE%A3%D4.txt\r\n"
        "Content-Transfer-Encoding: 8bit\r\n\r\n\xf0\xd2\xc9\xd7\xc5\xd4\r\n--b--\r\n";
    ASSERT_EQ(imap.CreateMailBox(name), 0) << imap.LastErrorText().value_or("");
    ASSERT_EQ(imap.AppendToMailBox(name, "", "", parts), 0);
    imap.SetMailBoxName(name);
    ASSERT_EQ(imap.SelectMailBox(), 0);
    Imap4::OptionalList types, partNames, encodings, sizes;
    ASSERT_EQ(imap.FetchMailStructure(1, types, partNames, encodings, sizes), 0);
    EXPECT_EQ(partNames, (std::vector<std::string>{"", "报告.pdf", "Отчёт.txt"}));
    const std::string folder = ::testing::TempDir() + UniqueName("imap-parts") + "/";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    imap.SetDocOutFilePath(folder);
    ASSERT_EQ(imap.FetchMailAttachment(1, 3), 0) << imap.LastOSError();
    EXPECT_EQ(imap.SavedFilePath(), folder + "Отчёт.txt");
    // The part ends where its delimiter begins (RFC 2046: the CR LF before it
    // belongs to the delimiter), as Dovecot gives it for BODY[3].
    EXPECT_EQ(ReadFile(folder + "Отчёт.txt"), "Привет");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(imap.CloseMailBox(), 0);
    EXPECT_EQ(imap.DeleteMailBox(name), 0);
    EXPECT_EQ(imap.LogOut(), 0);
}

TEST_F(Imap4Dovecot, CapabilityAndNamespace) {
    LogInAs(MailServers::User(0));
    EXPECT_EQ(imap.Capablity(), 0);
    const std::string capability = imap.Result().value_or("");
    EXPECT_TRUE(capability.starts_with("* CAPABILITY IMAP4rev1")) << capability;
    EXPECT_NE(capability.find("\r\ntk"), std::string::npos) << capability;
    EXPECT_EQ(imap.Namespace(), 0);
    EXPECT_TRUE(imap.Result().value_or("").starts_with("* NAMESPACE ")) << *imap.Result();
    EXPECT_EQ(imap.LogOut(), 0);
    ASSERT_EQ(imap.Connect(), 0);  // a new session after LOGOUT
    EXPECT_EQ(imap.LogOut(), 0);
}

}  // namespace
}  // namespace Korvel::Test
