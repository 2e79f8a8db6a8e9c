// Text in every script against scripted servers: search words that ISO-2022-JP
// cannot carry (CHARSET UTF-8, the words as literals after the server's "+"),
// listing entries decoded from any charset with their widths in display
// columns, BODYSTRUCTURE names in any charset (encoded words and RFC 2231
// values), a message's header fields and its Mail record (subject and text in
// any charset), and a trace file whose name holds an emoji.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <korvel/Mail.h>

#include "MessagesFixture.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

/// A case label as a test name.
template <typename Case>
std::string NameOf(const testing::TestParamInfo<Case>& info) {
    std::string name;
    for (const char* p = info.param.label; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// ---- Search words ----------------------------------------------------------------------

struct Utf8SearchCase {
    const char* label;
    std::string criteria;
    /// What the client sends, piece by piece: a line ending in "{n}" CR LF waits
    /// for the server's "+" before the next piece (the literal and the rest of
    /// the line) goes.
    std::vector<std::string> pieces;
};

class Utf8Search : public MessagesTest, public testing::WithParamInterface<Utf8SearchCase> {};

TEST_P(Utf8Search, SendsEveryNonAsciiWordAsALiteral) {
    Script script = Greeted();
    for (const std::string& piece : GetParam().pieces) {
        script.Expect(piece);
        if (piece.ends_with("}\r\n")) {
            script.SendLine("+ go on");
        }
    }
    script.SendLine("* SEARCH 4 9").SendLine("tk2 OK done");
    Start(std::move(script));
    Imap4::OptionalNumbers results;
    int32_t count = 0;
    ASSERT_EQ(imap.Search(GetParam().criteria, results, count), 0);
    EXPECT_EQ(results, (std::vector<int32_t>{4, 9}));
    EXPECT_EQ(count, 2);
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Criteria, Utf8Search,
    testing::Values(
        Utf8SearchCase{"emoji", "SUBJECT 😀", {"tk2 SEARCH CHARSET UTF-8 SUBJECT {4}\r\n", "😀\r\n"}},
        // the quoted word goes without its quotes; the words after it follow the literal
        // і is Cyrillic that JIS X 0208 lacks (it holds the Russian letters)
        Utf8SearchCase{"ukrainian quoted between ascii words",
                       "UNSEEN SUBJECT \"Звіт 1\" FROM a",
                       {"tk2 SEARCH CHARSET UTF-8 UNSEEN SUBJECT {10}\r\n", "Звіт 1 FROM a\r\n"}},
        // one character JIS X 0208 lacks makes all of the criteria UTF-8
        Utf8SearchCase{
            "japanese beside korean",
            "SUBJECT 会議 BODY 한국",
            {"tk2 SEARCH CHARSET UTF-8 SUBJECT {6}\r\n", "会議 BODY {6}\r\n", "한국\r\n"}},
        // ① is in CP932 but not in JIS X 0208
        Utf8SearchCase{"a character only cp932 holds",
                       "TEXT ①",
                       {"tk2 SEARCH CHARSET UTF-8 TEXT {3}\r\n", "①\r\n"}},
        Utf8SearchCase{
            "latin accents, two words in a row",
            "OR SUBJECT Café BODY Grüße",
            {"tk2 SEARCH CHARSET UTF-8 OR SUBJECT {5}\r\n", "Café BODY {7}\r\n", "Grüße\r\n"}}),
    NameOf<Utf8SearchCase>);

// ---- Listing entries ------------------------------------------------------------------------

struct SubjectCase {
    const char* label;
    std::string subject;  // the field value as the message holds it
    std::string entry;    // "%Subject:/12|"
};

class ListedSubject : public MessagesTest, public testing::WithParamInterface<SubjectCase> {};

TEST_P(ListedSubject, IsDecodedAndCutInColumns) {
    const std::string header = "Subject: " + GetParam().subject + "\r\n\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])\r\n")
        .Send("* 1 FETCH (FLAGS () BODY[HEADER.FIELDS.NOT (RECEIVED)] " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    imap.SetListMailFormat("%Subject:/12|");
    Imap4::OptionalList entries;
    Imap4::OptionalNumbers flags;
    ASSERT_EQ(imap.ListMail(entries, flags), 0);
    EXPECT_EQ(entries, std::vector<std::string>{GetParam().entry});
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, ListedSubject,
    testing::Values(
        SubjectCase{"latin-1 q", "=?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Café crème  |"},
        SubjectCase{"windows-1252 euro", "=?windows-1252?Q?=80_5?=", "€ 5         |"},
        SubjectCase{"utf-8 emoji and korean",
                    "=?UTF-8?B?R3LDvMOfZSDwn5iAIO2VnOq1reyWtA==?=", "Grüße 😀 한 |"},
        // Cyrillic and Greek letters that Shift-JIS holds take two columns, as
        // they always have; a Greek letter with a tonos, which it lacks, one
        SubjectCase{"koi8-r", "=?KOI8-R?B?8NLJ18XUIM3J0g==?=", "Привет|"},
        SubjectCase{"gb18030", "=?GB18030?B?1tDOxLGouOY=?=", "中文报告    |"},
        SubjectCase{"big5", "=?Big5?B?wWPF6Q==?=", "繁體        |"},
        SubjectCase{"euc-kr", "=?EUC-KR?B?x9GxuQ==?=", "한국        |"},
        SubjectCase{"greek", "=?ISO-8859-7?B?yuHr5+zd8eE=?=", "Καλημέ |"},
        // raw UTF-8 in the header (RFC 6532)
        SubjectCase{"raw utf-8", "Grüße 😀", "Grüße 😀    |"},
        SubjectCase{"japanese as today", "=?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=", "会議        |"},
        SubjectCase{"combining marks and a zwj family at the cut",
                    "=?UTF-8?Q?e=CC=81e=CC=81_=F0=9F=91=A8=E2=80=8D=F0=9F=91=A9=E2=80=8D=F0=9F="
                    "91=A7_abcdefgh?=",
                    "e\u0301e\u0301 👨‍👩‍👧 abcdef|"}),
    NameOf<SubjectCase>);

// ---- BODYSTRUCTURE names ---------------------------------------------------------------------

struct PartNameCase {
    const char* label;
    std::string part;  // one leaf part of the structure
    std::string name;
};

class StructureName : public MessagesTest, public testing::WithParamInterface<PartNameCase> {};

TEST_P(StructureName, IsTheExactText) {
    Script script = Greeted();
    script.Expect("tk2 FETCH 1 BODYSTRUCTURE\r\n")
        .SendLine("* 1 FETCH (BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL NIL NIL \"7BIT\" 5 1)" +
                  GetParam().part + " \"MIXED\"))")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    int32_t count = 0;
    Imap4::OptionalList types, names, encodings, sizes;
    ASSERT_EQ(imap.FetchMailStructure(1, count, types, names, encodings, sizes), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"", GetParam().name}));
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, StructureName,
    testing::Values(
        PartNameCase{"gb18030 encoded word",
                     "(\"APPLICATION\" \"PDF\" (\"NAME\" \"=?GB18030?B?sai45i5wZGY=?=\") NIL NIL "
                     "\"BASE64\" 9 NIL NIL NIL)",
                     "报告.pdf"},
        PartNameCase{"koi8-r rfc 2231 disposition",
                     "(\"TEXT\" \"PLAIN\" NIL NIL NIL \"BASE64\" 9 1 NIL (\"ATTACHMENT\" "
                     "(\"FILENAME*\" \"koi8-r''%EF%D4%DE%A3%D4.txt\")) NIL)",
                     "Отчёт.txt"},
        PartNameCase{"utf-8 rfc 2231 in pieces",
                     "(\"IMAGE\" \"PNG\" (\"NAME*0*\" \"UTF-8''R%C3%A9sum%C3%A9\" \"NAME*1*\" "
                     "\"%20%F0%9F%98%80.pdf\") NIL NIL \"BASE64\" 9 NIL NIL NIL)",
                     "Résumé 😀.pdf"},
        PartNameCase{
            "iso-8859-2 rfc 2231",
            "(\"APPLICATION\" \"OCTET-STREAM\" (\"NAME*\" \"iso-8859-2'pl'%AF%F3%B3w.txt\") "
            "NIL NIL \"BASE64\" 9 NIL NIL NIL)",
            "Żółw.txt"},
        PartNameCase{"big5 rfc 2231",
                     "(\"APPLICATION\" \"MSWORD\" (\"NAME*\" \"big5''%B3%F8%A7i.doc\") NIL NIL "
                     "\"BASE64\" 9 NIL NIL NIL)",
                     "報告.doc"},
        PartNameCase{"raw utf-8 name",
                     "(\"APPLICATION\" \"PDF\" (\"NAME\" \"Grüße 😀.pdf\") NIL NIL \"BASE64\" 9 NIL "
                     "NIL NIL)",
                     "Grüße 😀.pdf"}),
    NameOf<PartNameCase>);

// ---- A message's header ----------------------------------------------------------------------

TEST_F(MessagesTest, HeaderFieldsInAnyCharsetReachTheMailRecord) {
    const std::string header =
        "From: =?ISO-8859-1?Q?Ren=E9e?= <renee@example.com>\r\n"
        "Subject: =?KOI8-R?B?8NLJ18XUIM3J0g==?= =?UTF-8?B?8J+YgA==?=\r\n\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 1 (RFC822.HEADER)\r\n")
        .Send("* 1 FETCH (RFC822.HEADER " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done");
    Start(std::move(script));
    std::optional<std::string> fetched;
    ASSERT_EQ(imap.FetchMailHeader(1, fetched), 0);
    EXPECT_EQ(fetched, "From: Renée <renee@example.com>\r\nSubject: Привет мир😀\r\n\r\n");
    EXPECT_TRUE(Finish());
}

struct RecordCase {
    const char* label;
    std::string header;  // the message's header fields
    std::string text;    // its text, as the server sends it
    std::string subject;
    std::string body;
};

class MailRecord : public MessagesTest, public testing::WithParamInterface<RecordCase> {};

TEST_P(MailRecord, HoldsTheExactText) {
    const std::string header = "From: x@example.test\r\n" + GetParam().header + "\r\n";
    Script script = Greeted();
    script.Expect("tk2 FETCH 3 (RFC822.HEADER)\r\n")
        .Send("* 3 FETCH (RFC822.HEADER " + Literal(header) + ")\r\n")
        .SendLine("tk2 OK done")
        .Expect("tk3 FETCH 3 (RFC822.TEXT)\r\n")
        .Send("* 3 FETCH (RFC822.TEXT " + Literal(GetParam().text) + ")\r\n")
        .SendLine("tk3 OK done")
        .Expect("tk4 FETCH 3 BODYSTRUCTURE\r\n")
        .SendLine("* 3 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\" NIL NIL NIL \"8BIT\" 5 1))")
        .SendLine("tk4 OK done");
    Start(std::move(script));
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(imap.FetchMail(3, mail), 0);
    ASSERT_TRUE(mail);
    EXPECT_EQ(mail->Subject(), GetParam().subject);
    EXPECT_EQ(mail->Body(), GetParam().body);
    EXPECT_TRUE(Finish());
}

INSTANTIATE_TEST_SUITE_P(
    Charsets, MailRecord,
    testing::Values(RecordCase{"japanese as today",
                               "Subject: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=\r\n"
                               "Content-Type: text/plain; charset=ISO-2022-JP\r\n",
                               "\x1b$BK\\J8\x1b(B\r\n", "会議", "本文\r\n"},
                    RecordCase{"koi8-r body and subject",
                               "Subject: =?KOI8-R?B?8NLJ18XUIM3J0g==?=\r\n"
                               "Content-Type: text/plain; charset=koi8-r\r\n"
                               "Content-Transfer-Encoding: 8bit\r\n",
                               "\xf0\xd2\xc9\xd7\xc5\xd4\r\n", "Привет мир", "Привет\r\n"},
                    RecordCase{"windows-1252 quoted-printable body",
                               "Subject: =?windows-1252?Q?Gr=FC=DFe_=80?=\r\n"
                               "Content-Type: text/plain; charset=windows-1252\r\n"
                               "Content-Transfer-Encoding: quoted-printable\r\n",
                               "Gr=FC=DFe =80\r\n", "Grüße €", "Grüße €\r\n"},
                    RecordCase{"utf-8 base64 body with emoji and korean",
                               "Subject: =?UTF-8?B?8J+YgCDtlZzqta3slrQ=?=\r\n"
                               "Content-Type: text/plain; charset=UTF-8\r\n"
                               "Content-Transfer-Encoding: base64\r\n",
                               "8J+YgCDtlZzqta3slrQNCg==\r\n", "😀 한국어", "😀 한국어\r\n"}),
    NameOf<RecordCase>);

// ---- The trace file ---------------------------------------------------------------------------

TEST_F(MessagesTest, TraceFileNamedWithAnEmojiIsCreatedUnderThatName) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("korvel-imap-trace-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path trace = dir / "trace 😀 한국.log";
    imap.SetTraceOption(tkTraceToFile);
    imap.SetTraceFileName(trace.string());
    Start(Greeted("C: tk2 NOOP\nS: tk2 OK done\n"));
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_TRUE(Finish());
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        files.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(files, std::vector<std::string>{"trace 😀 한국.log"});
    EXPECT_NE(ReadFile(trace).find("tk2 NOOP"), std::string::npos);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace Korvel::Test
