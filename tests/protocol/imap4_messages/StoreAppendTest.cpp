// Store, DeleteMail, Copy and AppendToMailBox on the wire: the commands as sent,
// APPEND's text only after "+" (and not at all when the server refuses at once),
// and host values refused before anything is sent.
#include <string>
#include <vector>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

TEST_F(MessagesTest, StoreDeleteAndCopyCommands) {
    Start(Greeted(R"(
        C: tk2 STORE 1:3 +FLAGS (\Seen)
        S: * 1 FETCH (FLAGS (\Seen))
        S: tk2 OK stored
        C: tk3 STORE 2,4 +FLAGS (\Deleted)
        S: tk3 OK stored
        C: tk4 COPY 1:2 &ZeVnLA-
        S: tk4 OK copied
        C: tk5 COPY 3 "My Box"
        S: tk5 NO [TRYCREATE] no such mailbox
    )"));
    EXPECT_EQ(imap.Store("1:3", "+FLAGS (\\Seen)"), 0);
    EXPECT_EQ(imap.DeleteMail("2,4"), 0);
    EXPECT_EQ(imap.Copy("1:2", "日本"), 0);
    EXPECT_EQ(imap.Copy("3", "My Box"), 2013);
    EXPECT_EQ(imap.LastErrorText(), "NO [TRYCREATE] no such mailbox\r\n");
    Finish();
}

TEST_F(MessagesTest, UnsafeSetsAndCommandsAreRefusedBeforeSending) {
    Start(Greeted());
    const std::vector<std::string> sets = {"1\r\ntk9 EXPUNGE", "1\n", std::string("1\0", 2),
                                           "1 {5}", "1{5+}"};
    for (const std::string& set : sets) {
        SCOPED_TRACE(set);
        EXPECT_EQ(imap.Store(set, "+FLAGS (\\Seen)"), 2021);
        EXPECT_EQ(imap.DeleteMail(set), 2021);
        EXPECT_EQ(imap.Copy(set, "INBOX"), 2021);
        EXPECT_EQ(imap.FetchMail(set, "(FLAGS)"), 2021);
    }
    for (const std::string& text : {std::string("+FLAGS (\\Seen)\r\ntk9 EXPUNGE"),
                                    std::string("+FLAGS {3}"), std::string("+FLAGS\0", 7)}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(imap.Store("1", text), 2011);
        EXPECT_EQ(imap.FetchMail("1", text), 2011);
        EXPECT_EQ(imap.AppendToMailBox("INBOX", text, "", "x"), 2011);
        EXPECT_EQ(imap.AppendToMailBox("INBOX", "", text, "x"), 2011);
    }
    EXPECT_EQ(imap.Copy("1", "IN\r\nBOX"), 2011);
    EXPECT_EQ(imap.AppendToMailBox("IN\nBOX", "", "", "x"), 2011);
    EXPECT_EQ(imap.AppendToMailBox("INBOX", "", "", ""), 2017);
    Finish();
    EXPECT_EQ(Sent(), "");
}

TEST_F(MessagesTest, AppendSendsTheTextOnlyAfterTheGoAhead) {
    const std::string text(118, 'm');
    Script script = Greeted();
    script.Expect("tk2 APPEND INBOX (\\Seen) \"24-Dec-2026 10:00:00 +0900\" {118}\r\n")
        .SendLine("+ go ahead")
        .Expect(text + "\r\n")
        .SendLine("tk2 OK [APPENDUID 1 5] appended");
    Start(std::move(script));
    EXPECT_EQ(imap.AppendToMailBox("INBOX", "(\\Seen)", "\"24-Dec-2026 10:00:00 +0900\"", text), 0);
    Finish();
}

TEST_F(MessagesTest, AppendRefusedAtOnceSendsNoText) {
    // the text would run as commands if it were sent after the refusal; an OK
    // that comes instead of the go-ahead is no success either: nothing was stored
    Start(Greeted(R"(
        C: tk2 APPEND "" {20}
        S: tk2 NO [TRYCREATE] no mailbox
        C: tk3 APPEND "" {20}
        S: tk3 OK appended
        C: tk4 NOOP
        S: tk4 OK
    )"));
    EXPECT_EQ(imap.AppendToMailBox("", "", "", "tk9 DELETE INBOX\r\nxx"), 2013);
    EXPECT_EQ(imap.AppendToMailBox("", "", "", "tk9 DELETE INBOX\r\nxx"), 2029);
    EXPECT_EQ(imap.Noop(), 0);
    Finish();
}

TEST_F(MessagesTest, AppendOfJapaneseTextGoesInShiftJis) {
    const std::string sjis = "Subject: \x89\xef\x8b\x63\r\n\r\nx\r\n";  // 会議
    Script script = Greeted();
    script.Expect("tk2 APPEND &ZeVnLA- {" + std::to_string(sjis.size()) + "}\r\n")
        .SendLine("+ ok")
        .Expect(sjis + "\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    EXPECT_EQ(imap.AppendToMailBox("日本", "", "", "Subject: 会議\r\n\r\nx\r\n"), 0);
    Finish();
}

struct AppendBytesCase {
    const char* label;
    std::string text;  // as the host gives it
    std::string wire;  // as it goes in the literal
};

class AppendBytes : public MessagesTest, public testing::WithParamInterface<AppendBytesCase> {};

TEST_P(AppendBytes, GoInTheLiteral) {
    const std::string& wire = GetParam().wire;
    Script script = Greeted();
    script.Expect("tk2 APPEND INBOX {" + std::to_string(wire.size()) + "}\r\n")
        .SendLine("+ ok")
        .Expect(wire + "\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    EXPECT_EQ(imap.AppendToMailBox("INBOX", "", "", GetParam().text), 0);
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, AppendBytes,
    testing::Values(
        // text beyond JIS X 0208 goes as the host wrote it, in UTF-8
        AppendBytesCase{"utf8", "Subject: Grüße 😀\r\n\r\nx\r\n", "Subject: Grüße 😀\r\n\r\nx\r\n"},
        // a message in a charset of its own keeps every byte
        AppendBytesCase{"latin1", "Subject: caf\xe9\r\n\r\n\xe9\r\n",
                        "Subject: caf\xe9\r\n\r\n\xe9\r\n"},
        AppendBytesCase{"koi8r", "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xf0\xd2\xc9\r\n",
                        "Content-Type: text/plain; charset=koi8-r\r\n\r\n\xf0\xd2\xc9\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace Korvel::Test
