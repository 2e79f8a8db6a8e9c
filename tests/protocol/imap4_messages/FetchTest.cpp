// The fetches against scripted servers: the raw fetch into Result, header and
// text from the literal that ends a FETCH line (FLAGS before it, a line inside
// the data that looks like the completion), FetchMail into a Mail record, and
// FetchMailStructure with its failure and no-data cases.
#include <memory>
#include <string>
#include <vector>

#include <korvel/Attachment.h>
#include <korvel/Mail.h>

#include "MessagesFixture.h"

namespace Korvel::Test {
namespace {

TEST_F(MessagesTest, RawFetchKeepsEveryResponseAsItCame) {
    Script script = Greeted();
    script.Expect("tk2 FETCH 1:2 (FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])\r\n")
        .Send("* 1 FETCH (FLAGS (\\Seen) BODY[HEADER.FIELDS (SUBJECT)] " +
              Literal("Subject: a\r\n\r\n") + ")\r\n")
        .Send("* 2 FETCH (FLAGS () BODY[HEADER.FIELDS (SUBJECT)] " + Literal("\r\n") + ")\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    ASSERT_EQ(imap.FetchMail("1:2", "(FLAGS BODY.PEEK[HEADER.FIELDS (SUBJECT)])"), 0);
    EXPECT_EQ(
        imap.Result(),
        "* 1 FETCH (FLAGS (\\Seen) BODY[HEADER.FIELDS (SUBJECT)] {14}\r\nSubject: a\r\n\r\n)\r\n"
        "* 2 FETCH (FLAGS () BODY[HEADER.FIELDS (SUBJECT)] {2}\r\n\r\n)\r\n"
        "tk2 OK done\r\n");
    Finish();
}

TEST_F(MessagesTest, HeaderAndBodyFromTheFinalLiteral) {
    // 日本 in ISO-2022-JP in both; the body holds a line that starts like the completion
    const std::string header =
        "Subject: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?=\r\nFrom: {12 apples}\r\n\r\n";
    const std::string body = "\x1b$BF|K\\\x1b(B\r\ntk3 OK not the end\r\n* 9 EXISTS\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 4 (RFC822.HEADER)\r\n")
        .Send("* 4 FETCH (FLAGS (\\Seen) RFC822.HEADER " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done")
        .Expect("tk3 FETCH 4 (RFC822.TEXT)\r\n")
        .Send("* 2 EXPUNGE\r\n* 4 FETCH (RFC822.TEXT " + Literal(body) + " FLAGS (\\Seen))\r\n")
        .SendLine("tk3 OK done");
    Start(std::move(script));
    Imap4::OptionalString text;
    ASSERT_EQ(imap.FetchMailHeader(4, text), 0);
    EXPECT_EQ(text, "Subject: 日本\r\nFrom: {12 apples}\r\n\r\n");
    ASSERT_EQ(imap.FetchMailBody(4, text), 0);
    EXPECT_EQ(text, "日本\r\ntk3 OK not the end\r\n* 9 EXISTS\r\n");
    Finish();
}

TEST_F(MessagesTest, HeaderAndBodyAsQuotedStringsAndNotAnotherMessages) {
    // An unsolicited FETCH of message 9 comes first each time; the data asked for
    // come as quoted strings, as RFC 3501 allows.
    Script script = Greeted();
    script.Expect("tk2 FETCH 4 (RFC822.HEADER)\r\n")
        .Send("* 9 FETCH (RFC822.HEADER " + Literal("Subject: not mine\r\n\r\n") + ")\r\n")
        .Send("* 4 FETCH (RFC822.HEADER \"Subject: \\\"q\\\"\")\r\n")
        .SendLine("tk2 OK done")
        .Expect("tk3 FETCH 4 (RFC822.TEXT)\r\n")
        .Send("* 9 FETCH (RFC822.TEXT " + Literal("not mine") + ")\r\n")
        .Send("* 4 FETCH (FLAGS (\\Seen) RFC822.TEXT \"short body\")\r\n")
        .SendLine("tk3 OK done");
    Start(std::move(script));
    Imap4::OptionalString text;
    ASSERT_EQ(imap.FetchMailHeader(4, text), 0);
    EXPECT_EQ(text, "Subject: \"q\"");
    ASSERT_EQ(imap.FetchMailBody(4, text), 0);
    EXPECT_EQ(text, "short body");
    Finish();
}

TEST_F(MessagesTest, BodyKeepsWhatCameBeforeAFailure) {
    Script script = Greeted();
    script.Expect("tk2 FETCH 1 (RFC822.TEXT)\r\n")
        .Send("* 1 FETCH (RFC822.TEXT " + Literal("partial\r\n") + ")\r\n")
        .SendLine("tk2 NO gone");
    Start(std::move(script));
    Imap4::OptionalString body;
    EXPECT_EQ(imap.FetchMailBody(1, body), 2013);
    EXPECT_EQ(body, "partial\r\n");
    Finish();
}

TEST_F(MessagesTest, FetchMailFillsAMailRecord) {
    const std::string header =
        "From: Taro <taro@example.test>\r\nTo: a@x, b@y\r\nSubject: report\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n";
    const std::string body =
        "--b1\r\nContent-Type: text/plain\r\n\r\nhello\r\n--b1\r\n"
        "Content-Type: application/pdf; name=\"a.pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "QUJD\r\n--b1--\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 3 (RFC822.HEADER)\r\n")
        .Send("* 3 FETCH (RFC822.HEADER " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done")
        .Expect("tk3 FETCH 3 (RFC822.TEXT)\r\n")
        .Send("* 3 FETCH (RFC822.TEXT " + Literal(body) + ")\r\n")
        .SendLine("tk3 OK done")
        .Expect("tk4 FETCH 3 BODYSTRUCTURE\r\n")
        .SendLine(
            "* 3 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1)"
            "(\"APPLICATION\" \"PDF\" (\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 4) \"MIXED\"))")
        .SendLine("tk4 OK done");
    Start(std::move(script));
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(imap.FetchMail(3, mail), 0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->From(), "Taro <taro@example.test>");
    EXPECT_EQ(mail->Subject(), "report");
    EXPECT_EQ(mail->To(), (std::vector<std::string>{"a@x", " b@y"}));
    EXPECT_FALSE(mail->Cc());
    EXPECT_EQ(mail->Body(), "hello\r\n");
    ASSERT_TRUE(mail->Attachments());
    ASSERT_EQ(mail->Attachments()->size(), 1U);
    const auto& attachment = mail->Attachments()->front();
    EXPECT_EQ(attachment->FileName(), "a.pdf");
    EXPECT_EQ(attachment->ContentType(), "APPLICATION/PDF");
    EXPECT_EQ(attachment->ContentTransferEncoding(), "BASE64");
    Finish();
}

TEST_F(MessagesTest, StructureOfTheExample) {
    Script script = Greeted();
    script.Expect("tk2 FETCH 1 BODYSTRUCTURE\r\n")
        .SendLine(
            "* 1 FETCH (FLAGS (\\Seen) BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" (\"CHARSET\" "
            "\"ISO-2022-JP\") NIL NIL \"7BIT\" 120 4 NIL NIL NIL)(\"APPLICATION\" \"PDF\" "
            "(\"NAME\" \"a.pdf\") NIL NIL \"BASE64\" 5000 NIL NIL NIL) \"MIXED\" "
            "(\"BOUNDARY\" \"xyz\") NIL NIL))")
        .SendLine("* 2 EXISTS")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    int32_t count = 0;
    Imap4::OptionalList types, names, encodings, sizes;
    ASSERT_EQ(imap.FetchMailStructure(1, count, types, names, encodings, sizes), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(types, (std::vector<std::string>{"TEXT/PLAIN", "APPLICATION/PDF"}));
    EXPECT_EQ(names, (std::vector<std::string>{"", "a.pdf"}));
    EXPECT_EQ(encodings, (std::vector<std::string>{"7BIT", "BASE64"}));
    EXPECT_EQ(sizes, (std::vector<std::string>{"120", "5000"}));
    Finish();
}

TEST_F(MessagesTest, StructureFailureAndNoData) {
    Start(Greeted(R"(
        C: tk2 FETCH 1 BODYSTRUCTURE
        S: * 1 FETCH (BODYSTRUCTURE ("TEXT" "PLAIN" NIL
        S: tk2 OK done
        C: tk3 FETCH 9 BODYSTRUCTURE
        S: tk3 OK nothing
    )"));
    Imap4::OptionalList types = std::vector<std::string>{"kept"}, names, encodings, sizes;
    EXPECT_EQ(imap.FetchMailStructure(1, types, names, encodings, sizes), 2019);
    EXPECT_EQ(types, std::vector<std::string>{"kept"});
    EXPECT_EQ(imap.FetchMailStructure(9, types, names, encodings, sizes), 0);
    EXPECT_EQ(types, std::vector<std::string>{"kept"});
    EXPECT_FALSE(names);
    Finish();
}

}  // namespace
}  // namespace Korvel::Test
