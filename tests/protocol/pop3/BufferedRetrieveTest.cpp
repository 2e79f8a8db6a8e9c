// The retrievals that read a whole response first: RetrieveHeader and
// RetrieveAsText, RetrieveMailBody, GetAttachmentInfo, SaveAttachment and
// RetrieveMail on a message with two attachments, sizes in the status line that
// understate or overstate the message, and attachment names that try to leave the
// output folder.
#include <gtest/gtest.h>
#include <korvel/Attachment.h>
#include <korvel/Mail.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "protocol/pop3/RetrieveFixture.h"

namespace Korvel::Test {
namespace {

const std::string kNihon = "\xE6\x97\xA5\xE6\x9C\xAC";

const std::string kTwoAttachments =
    "From: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= <taro@example.jp>\n"
    "To: hanako@example.jp, jiro@example.jp\n"
    "Subject: =?UTF-8?B?5pel5pys?= report\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed;\n boundary=\"sep\"\n\n"
    "--sep\nContent-Type: text/plain; charset=ISO-2022-JP\n\nbody text\n"
    "--sep\nContent-Type: application/octet-stream;\n name=\"../evil.bin\"\n"
    "Content-Transfer-Encoding: base64\nContent-Description: the data\n"
    "Content-Disposition: attachment;\n filename=\"../evil.bin\"\n\nAAEC\n/w==\n"
    "--sep\nContent-Type: text/plain; name=\"notes.txt\"\n"
    "Content-Transfer-Encoding: quoted-printable\n\n line with a blank=\n joined\n.dot=3D\n"
    "--sep--\n";

TEST_F(RetrieveTest, AttachmentsAreListedDescribedAndSaved) {
    std::vector<Script> scripts;
    Script s = Dialogue(kLogin);
    for (int i = 0; i < 4; ++i) {
        s.ExpectLine("RETR 1").Send(Response(kTwoAttachments));
    }
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);

    int16_t count = 0;
    OptionalList types;
    OptionalList names;
    ASSERT_EQ(pop3.GetAttachmentInfo(1, count, types, names), 0);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(*names, (std::vector<std::string>{"../evil.bin", "notes.txt"}));
    EXPECT_EQ(*types, (std::vector<std::string>{"application/octet-stream", "text/plain"}));

    ASSERT_EQ(pop3.SaveAttachment(1, std::string("../evil.bin")), 0);
    EXPECT_EQ(Read("evil.bin"), std::string("\x00\x01\x02\xFF", 4));
    EXPECT_FALSE(std::filesystem::exists(dir.parent_path() / "evil.bin"));
    // The path as written, not as the message named it.
    EXPECT_EQ(pop3.SavedFilePath(), (dir / "evil.bin").string());

    // Quoted-printable: lines beginning with a blank stay lines, the dot is
    // unstuffed, the line end before the delimiter belongs to it.
    ASSERT_EQ(pop3.SaveAttachment(1, std::string("notes.txt")), 0);
    EXPECT_EQ(Read("notes.txt"), " line with a blank joined\r\n.dot=");

    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(1, mail), 0);
    ASSERT_NE(mail, nullptr);
    EXPECT_EQ(mail->Subject().value_or(""), kNihon + " report");
    // The blank between an encoded word and ordinary text stays (RFC 2047 6.2).
    EXPECT_EQ(mail->From().value_or(""), kNihon + " <taro@example.jp>");
    ASSERT_TRUE(mail->To().has_value());
    EXPECT_EQ(mail->To()->size(), 2U);
    EXPECT_EQ(mail->Body().value_or(""), "body text\r\n");
    ASSERT_TRUE(mail->Attachments().has_value());
    ASSERT_EQ(mail->Attachments()->size(), 2U);
    const auto& first = (*mail->Attachments())[0];
    EXPECT_EQ(first->ContentDescription().value_or(""), "the data");
    EXPECT_EQ(first->ContentDisposition().value_or(""), "attachment");
    EXPECT_EQ(first->ContentTransferEncoding().value_or(""), "base64");
    EXPECT_EQ(first->FileName().value_or(""), "../evil.bin");
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, SaveAttachmentRefusals) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(Response(kTwoAttachments));
    s.ExpectLine("RETR 1").Send(Response("Subject: plain\n\nno parts\n"));
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    EXPECT_EQ(pop3.SaveAttachment(1, std::nullopt), 1152);
    const size_t shown = messages.size();
    EXPECT_EQ(pop3.SaveAttachment(1, std::string("missing.bin")), 1176);
    EXPECT_EQ(pop3.SaveAttachment(1, std::string("notes.txt")), 1176);
    EXPECT_EQ(messages.size(), shown);  // 1176 shows nothing
    EXPECT_EQ(pop3.SavedFilePath(), "");
    EXPECT_EQ(pop3.Quit(), 0);
}

struct SizeCase {
    const char* label;
    std::string status;
};

class StatedSizes : public RetrieveTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(StatedSizes, AreOnlyHintsTheResponseIsReadToItsEnd) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(Response(kTwoAttachments, GetParam().status));
    s.Dialogue("C: NOOP\nS: +OK\n").Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(1, mail), 0);
    ASSERT_TRUE(mail->Attachments().has_value());
    EXPECT_EQ(mail->Attachments()->size(), 2U);
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, StatedSizes,
                         testing::Values(SizeCase{"understated", "+OK 40 octets"},
                                         SizeCase{"overstated", "+OK 900000 octets"},
                                         SizeCase{"near2To31", "+OK 2147483646 octets"},
                                         SizeCase{"near2To32", "+OK 4294967295"},
                                         SizeCase{"none", "+OK"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RetrieveTest, RetrieveMailBodyOfSingleAndMultipartMessages) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(
        Response("MIME-Version: 1.0\nContent-Transfer-Encoding: base64\n\nGyRCRnxLXBsoQg==\n"));
    s.ExpectLine("RETR 2").Send(Response("Subject: x\n\n..a\n" + std::string("b\n")));
    s.ExpectLine("RETR 3").Send(Response(kTwoAttachments));
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    ASSERT_EQ(pop3.RetrieveMailBody(1), 0);
    EXPECT_EQ(pop3.DocOutput(), kNihon);
    ASSERT_EQ(pop3.RetrieveMailBody(2), 0);
    EXPECT_EQ(pop3.DocOutput(), "..a\r\nb\r\n");
    ASSERT_EQ(pop3.RetrieveMailBody(3), 0);
    EXPECT_EQ(pop3.DocOutput(), "body text\r\n");
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, RetrieveHeaderUnfoldsDecodesAndStopsAt256Fields) {
    std::string many;
    for (int i = 0; i < 300; ++i) {
        many += "X-Field-" + std::to_string(i) + ": v\n";
    }
    Script s = Dialogue(kLogin);
    s.ExpectLine("TOP 1 1").Send(
        Response("Subject: a\n b\nFrom: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= <t@x>\n\nbody\n"));
    s.ExpectLine("TOP 2 1").Send(Response(many + "\nbody\n"));
    s.Dialogue("C: NOOP\nS: +OK\n").Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    int16_t num = 0;
    OptionalList list;
    ASSERT_EQ(pop3.RetrieveHeader(1, num, list), 0);
    EXPECT_EQ(num, 2);
    EXPECT_EQ(*list, (std::vector<std::string>{"Subject: a b", "From: " + kNihon + " <t@x>"}));
    ASSERT_EQ(pop3.RetrieveHeader(2, num, list), 0);
    EXPECT_EQ(num, 256);
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, RetrieveAsTextKeepsTheRawTextAndAnEmptyOneChangesNothing) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(Response("Subject: =?x?Q?y?=\n\n.dot\nline\n"));
    s.ExpectLine("RETR 2").Send("+OK\r\n.\r\n");
    s.ExpectLine("RETR 3").Send("-ERR no such message\r\n");
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    pop3.SetDocOutType(tkDocOutProperty);
    ASSERT_EQ(pop3.RetrieveAsText(1), 0);
    const std::string text = "Subject: =?x?Q?y?=\r\n\r\n.dot\r\nline\r\n";
    EXPECT_EQ(pop3.DocOutput(), text);
    ASSERT_EQ(pop3.RetrieveAsText(2), 0);
    EXPECT_EQ(pop3.DocOutput(), text);
    EXPECT_EQ(pop3.RetrieveAsText(3), 1141);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR no such message");
    EXPECT_EQ(pop3.Quit(), 0);
}

// GetAttachmentInfo, SaveAttachment, RetrieveMail and RetrieveMessage walk the
// same MIME tree: every listed name is one SaveAttachment finds, its bytes are
// the bytes RetrieveMessage writes, and RetrieveMail lists the same names.
struct WalkCase {
    const char* label;
    std::string message;
    /// Listed names (UTF-8) and the bytes each decodes to.
    std::vector<std::pair<std::string, std::string>> attachments;
};

std::string Mixed(const std::string& parts) {
    return "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n" + parts + "--m--\n";
}

std::vector<WalkCase> AllWalkCases() {
    return {
        {"namedPartsInNestedMultiparts",
         Mixed("--m\nContent-Type: multipart/alternative; boundary=a\n\n--a\n"
               "Content-Type: text/plain\n\nplain\n--a\nContent-Type: multipart/related; "
               "boundary=r\n\n--r\nContent-Type: text/html\n\n<img>\n--r\n"
               "Content-Type: image/png; name=\"in.png\"\nContent-Transfer-Encoding: base64\n\n"
               "iVBO\n--r--\n--a--\n--m\nContent-Type: application/pdf; name=a.pdf\n"
               "Content-Transfer-Encoding: base64\n\nJVBE\n"),
         {{"in.png", "\x89PN"}, {"a.pdf", "%PD"}}},
        {"base64LinesNotAMultipleOfFour",
         Mixed("--m\nContent-Type: application/pdf; name=p.pdf\n"
               "Content-Transfer-Encoding: base64\n\nJVBER\ni0xLj\nQ=\n"),
         {{"p.pdf", "%PDF-1.4"}}},
        {"quotedPrintableSoftBreakAtTheEnd",
         Mixed("--m\nContent-Type: text/plain; name=q.txt\n"
               "Content-Transfer-Encoding: quoted-printable\n\nbreak=3D=\n"),
         {{"q.txt", "break="}}},
        {"sameNameTwice",
         Mixed("--m\nContent-Type: text/plain; name=a.txt\n\none\n"
               "--m\nContent-Type: text/plain; name=a.txt\n\ntwo\n"),
         {{"a.txt", "one"}, {"a (2).txt", "two"}}},
        {"rawUtf8Name",
         Mixed("--m\nContent-Type: application/msword\n"
               "Content-Disposition: attachment; filename=\"\xE7\xAE\xA1\xE7\x90\x86.doc\"\n\nd\n"),
         {{"\xE7\xAE\xA1\xE7\x90\x86.doc", "d"}}},
        {"unknownTransferEncoding",
         Mixed("--m\nContent-Type: application/x-data; name=u.bin\n"
               "Content-Transfer-Encoding: x-uuencode\n\nbegin 644\n"),
         {{"u.bin", "begin 644"}}},
        {"singlePartAttachment",
         "MIME-Version: 1.0\nContent-Type: application/pdf\nContent-Disposition: attachment; "
         "filename=s.pdf\nContent-Transfer-Encoding: base64\n\nJVBERg==\n",
         {{"s.pdf", "%PDF"}}},
    };
}

class WalkCases : public RetrieveTest, public testing::WithParamInterface<WalkCase> {};

TEST_P(WalkCases, EveryPathAgrees) {
    const WalkCase& c = GetParam();
    Script s = Dialogue(kLogin);
    for (size_t i = 0; i < c.attachments.size() + 3; ++i) {
        s.ExpectLine("RETR 1").Send(Response(c.message));
    }
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);

    int16_t count = 0;
    OptionalList types;
    OptionalList names;
    ASSERT_EQ(pop3.GetAttachmentInfo(1, count, types, names), 0);
    ASSERT_TRUE(names.has_value());
    std::vector<std::string> expected;
    for (const auto& [name, bytes] : c.attachments) {
        expected.push_back(name);
    }
    EXPECT_EQ(*names, expected);
    EXPECT_EQ(count, static_cast<int16_t>(expected.size()));
    for (const auto& [name, bytes] : c.attachments) {
        ASSERT_EQ(pop3.SaveAttachment(1, name), 0) << name;
        EXPECT_EQ(Read(name), bytes) << name;
        std::filesystem::remove(dir / name);
    }

    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(1, mail), 0);
    ASSERT_TRUE(mail->Attachments().has_value());
    std::vector<std::string> listed;
    for (const auto& a : *mail->Attachments()) {
        listed.push_back(a->FileName().value_or(""));
    }
    EXPECT_EQ(listed, expected);

    OptionalList headers;
    OptionalList files;
    ASSERT_EQ(pop3.RetrieveMessage(1, headers, files), 0);
    for (const auto& [name, bytes] : c.attachments) {
        EXPECT_EQ(Read(name), bytes) << "RetrieveMessage " << name;
    }
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkCases, testing::ValuesIn(AllWalkCases()),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace Korvel::Test
