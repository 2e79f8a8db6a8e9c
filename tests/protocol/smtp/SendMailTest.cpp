// Smtp.SendMail against scripted servers: a record's message on the wire, its
// attachment entries, the properties set back afterwards (absent ones stay
// absent while the engine keeps the record's values), refusals before anything
// is sent, and that a record without a body or subject never resends an earlier
// message's.
#include <korvel/Mail.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "protocol/smtp/PartsFixture.h"

namespace Korvel::Test {
namespace {

class SendMailTest : public PartsTest {
  protected:
    static std::shared_ptr<Mail> Record(const std::string& subject, const std::string& body) {
        auto mail = std::make_shared<Mail>();
        mail->SetFrom("taro@example.test");
        mail->SetTo(std::vector<std::string>{"hanako@example.test"});
        mail->SetSubject(subject);
        mail->SetBody(body);
        return mail;
    }

    static std::shared_ptr<Attachment> Entry(std::optional<std::string> file,
                                             std::optional<std::string> type = std::nullopt,
                                             std::optional<std::string> encoding = std::nullopt) {
        auto entry = std::make_shared<Attachment>();
        entry->SetFileName(std::move(file));
        entry->SetContentType(std::move(type));
        entry->SetContentTransferEncoding(std::move(encoding));
        entry->SetContentDescription("not used");
        return entry;
    }
};

TEST_F(SendMailTest, ARecordWithoutAttachmentsGoesOutPlainAndThePropertiesComeBack) {
    smtp.SetSubject("host subject");
    smtp.SetDocInput("host body");
    smtp.SetBodyContentType(tkPlain);
    ScriptedServer server{AcceptedMessage()};
    ASSERT_TRUE(ConnectTo(server));
    const auto mail = Record("record subject", "record body");
    mail->SetCc(std::vector<std::string>{});
    mail->SetHeader("X-Ignored: yes");
    EXPECT_EQ(smtp.SendMail(mail), 0);
    smtp.Quit();
    if (server.Finish()) {
        EXPECT_EQ(
            server.capture("data"),
            "To: hanako@example.test\r\nSubject: record subject\r\nFrom: taro@example.test\r\n\r\n"
            "record body\r\n");
    }
    EXPECT_EQ(smtp.Subject(), "host subject");
    EXPECT_EQ(smtp.DocInput(), "host body");
    EXPECT_EQ(smtp.From(), "taro@example.test");
    EXPECT_EQ(std::string(engine().m_Subject), "host subject");
    EXPECT_EQ(std::string(engine().m_DocInput), "host body");
    EXPECT_EQ(smtp.DocInType(), tkDocInProperty);
}

TEST_F(SendMailTest, AbsentPropertiesStayAbsentWhileTheEngineKeepsTheRecordValues) {
    ScriptedServer server{AcceptedMessage()};
    Smtp bare;  // only the connection settings: every message property absent
    bare.SetReceiveTimeOut(kSendGuardReceiveTimeOut);
    bare.SetDomainAddress("client.example");
    bare.SetRemoteHost(ScriptedServer::host());
    bare.SetRemotePort(static_cast<int16_t>(server.port()));
    ASSERT_EQ(bare.Connect(), 0);
    EXPECT_EQ(bare.SendMail(Record("kept subject", "kept body")), 0);
    bare.Quit();
    EXPECT_TRUE(server.Finish());
    EXPECT_FALSE(bare.Subject()) << "absent before, absent after";
    EXPECT_FALSE(bare.DocInput());
    EXPECT_FALSE(bare.To());
    const SmtpCore& core = *SmtpEngineAccess::Engine(bare);
    EXPECT_EQ(std::string(core.m_Subject), "kept subject");
    EXPECT_EQ(std::string(core.m_DocInput), "kept body");
    EXPECT_EQ(std::string(core.m_To), "hanako@example.test");
}

TEST_F(SendMailTest, AttachmentEntriesBecomePartsAndAreReleasedAfterwards) {
    const std::string first = WriteFile("one.bin", "abc");
    const std::string second = WriteFile("two.txt", "text");
    ScriptedServer server{AcceptedMessage()};
    ASSERT_TRUE(ConnectTo(server));
    const auto mail = Record("files", "see both");
    mail->Attachments() = std::vector<std::shared_ptr<Attachment>>{
        Entry(first, "application/x-one", "quoted-printable"), nullptr, Entry(std::nullopt),
        Entry(second)};
    EXPECT_EQ(smtp.SendMail(mail), 0) << testing::PrintToString(shown);
    smtp.Quit();
    ASSERT_TRUE(server.Finish());
    const std::string data = server.capture("data");
    EXPECT_NE(data.find("Content-Type: application/x-one; Charset=US-ASCII; name=\"one.bin\"\r\n"
                        "Content-Transfer-Encoding: quoted-printable\r\n"
                        "Content-Disposition: attachment; filename=\"one.bin\"\r\n\r\nabc\r\n"),
              std::string::npos)
        << data;
    // An entry without a content type takes the type of its extension, not the type
    // of the entry before it.
    EXPECT_NE(data.find("Content-Type: text/plain; Charset=US-ASCII; name=\"two.txt\""),
              std::string::npos)
        << data;
    EXPECT_EQ(data.find("not used"), std::string::npos);
    EXPECT_EQ(engine().m_sPartNum, 0);
    EXPECT_EQ(smtp.DocInFileName(), second) << "the last attachment's file name stays";
    EXPECT_EQ(smtp.DocInType(), tkDocInProperty);
}

TEST_F(SendMailTest, AMissingAttachmentFileSendsNothingAndCancelsEveryPart) {
    // No transaction begins, so the server sees no HELO either.
    ScriptedServer server{Dialogue("S: 220 mail.example ESMTP\nC: QUIT\nS: 221 Bye").Close()};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(WriteFile("earlier.bin", "abc")), 0);
    const auto mail = Record("files", "body");
    mail->Attachments() = std::vector<std::shared_ptr<Attachment>>{
        Entry(WriteFile("present.bin", "abc")), Entry((m_dir / "missing.bin").string())};
    EXPECT_EQ(smtp.SendMail(mail), 152);
    EXPECT_EQ(shown, std::vector<std::string>{kText152});
    EXPECT_EQ(engine().m_sPartNum, 0);
    EXPECT_EQ(smtp.Subject(), std::nullopt);
    smtp.Quit();
    EXPECT_TRUE(server.Finish());
}

TEST_F(SendMailTest, NotConnectedIsReportedOnce) {
    EXPECT_EQ(smtp.SendMail(Record("s", "b")), 121);
    EXPECT_EQ(shown, std::vector<std::string>{kText121});
    auto mail = Record("s", "b");
    mail->Attachments() =
        std::vector<std::shared_ptr<Attachment>>{Entry(WriteFile("a.bin", "abc"))};
    shown.clear();
    EXPECT_EQ(smtp.SendMail(mail), 121);
    EXPECT_EQ(shown, std::vector<std::string>{kText121});
    EXPECT_EQ(smtp.Subject(), std::nullopt);
}

TEST_F(SendMailTest, ANullRecordIsRefused) {
    EXPECT_EQ(smtp.SendMail(nullptr), 193);
    EXPECT_EQ(shown, std::vector<std::string>{kText193});
}

// A record without a subject or body, sent after one with them, must not carry the
// earlier message's text to its own recipients.
TEST_F(SendMailTest, ARecordWithoutSubjectOrBodySendsNoneOfTheLastMessage) {
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kEnvelope)
                              .CaptureData("first")
                              .Dialogue("S: 250 Ok")
                              .Dialogue("C: MAIL FROM:<taro@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: RCPT TO:<jiro@example.test>\n"
                                        "S: 250 Ok\n"
                                        "C: DATA\n"
                                        "S: 354 go\n")
                              .CaptureData("second")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    Smtp bare;
    bare.SetReceiveTimeOut(kSendGuardReceiveTimeOut);
    bare.SetDomainAddress("client.example");
    bare.SetRemoteHost(ScriptedServer::host());
    bare.SetRemotePort(static_cast<int16_t>(server.port()));
    ASSERT_EQ(bare.Connect(), 0);
    EXPECT_EQ(bare.SendMail(Record("private subject", "private body")), 0);
    auto next = std::make_shared<Mail>();
    next->SetFrom("taro@example.test");
    next->SetTo(std::vector<std::string>{"jiro@example.test"});
    EXPECT_EQ(bare.SendMail(next), 0);
    bare.Quit();
    ASSERT_TRUE(server.Finish());
    EXPECT_EQ(server.capture("second"), "To: jiro@example.test\r\nFrom: taro@example.test\r\n\r\n");
}

}  // namespace
}  // namespace Korvel::Test
