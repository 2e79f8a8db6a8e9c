// Received text in the world's charsets against scripted servers: every text the
// POP3 engine hands the host is the exact Unicode text of its charset. Encoded
// words and raw 8-bit headers (RetrieveHeader, the table listing), listing widths
// in display columns (wide characters, emoji, ZWJ sequences, flags, combining
// marks), text bodies in DocOutput and in files (as UTF-8), attachment names in
// encoded words, RFC 2231 and raw bytes, and what the buffered retrievals give
// (GetAttachmentInfo, SaveAttachment, RetrieveMail, RetrieveMailBody).
#include <gtest/gtest.h>
#include <korvel/Attachment.h>
#include <korvel/DataSet.h>
#include <korvel/Mail.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/pop3/RetrieveFixture.h"

namespace Korvel::Test {
namespace {

// ---- Header fields ---------------------------------------------------------------------

struct HeaderCase {
    const char* label;
    std::string wire;      // one header field as the server sends it
    std::string expected;  // the field RetrieveHeader gives the host
};

std::vector<HeaderCase> AllHeaderCases() {
    return {
        {"latin1Q", "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "Subject: Café crème"},
        {"utf8EmojiKorean",
         "Subject: =?UTF-8?B?R3LDvMOfZSDwn5iAIO2VnOq1reyWtA==?=", "Subject: Grüße 😀 한국어"},
        {"koi8r", "Subject: =?KOI8-R?B?8NLJ18XULCDNydI=?=", "Subject: Привет, мир"},
        {"windows1252", "Subject: =?windows-1252?Q?=80_=93quoted=94?=", "Subject: € “quoted”"},
        {"gb18030FourByteName", "From: =?GB18030?B?1cXOsJUygjY=?= <zhang@example.cn>",
         "From: 张伟𠀀 <zhang@example.cn>"},
        {"big5Name", "From: =?Big5?B?s6+kaqTl?= <chan@example.tw>",
         "From: 陳大文 <chan@example.tw>"},
        {"eucKrName", "From: =?EUC-KR?B?sei5zrz2?= <kim@example.kr>",
         "From: 김민수 <kim@example.kr>"},
        {"twoCharsetsInOneField",
         "Subject: =?ISO-8859-1?Q?Caf=E9?= und =?KOI8-R?B?8NLJ18XU?=", "Subject: Café und Привет"},
        {"halfWidthKanaRawIso2022Jp", "Subject: \x1B(I6@6E\x1B(B", "Subject: ｶﾀｶﾅ"},
        {"halfWidthKanaWord", "Subject: =?ISO-2022-JP?B?GyhJNkA2RRsoQg==?=", "Subject: ｶﾀｶﾅ"},
        {"cp932ExtensionInIso2022Jp", "Subject: =?ISO-2022-JP?B?GyRCLSEbKEI=?=", "Subject: ①"},
        {"rawUtf8", "Subject: Grüße 한국어 😀", "Subject: Grüße 한국어 😀"},
        {"rawCp932", "Subject: \x93\xFA\x96{\x8C\xEA\xB6\xC5\x87@", "Subject: 日本語ｶﾅ①"},
    };
}

class ReceivedHeaderField : public RetrieveTest, public testing::WithParamInterface<HeaderCase> {};

TEST_P(ReceivedHeaderField, ReachesTheHostAsItsExactText) {
    const HeaderCase& c = GetParam();
    ScriptedServer server{OneExchange("TOP 1 1", Response(c.wire + "\nX-After: 1\n\nbody\n"))};
    Login(server);
    int16_t count = 0;
    OptionalList fields;
    ASSERT_EQ(pop3.RetrieveHeader(1, count, fields), 0);
    EXPECT_EQ(fields, (std::vector<std::string>{c.expected, "X-After: 1"}));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivedHeaderField, testing::ValuesIn(AllHeaderCases()),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- Listing widths ---------------------------------------------------------------------

/// "C: TOP n 1" answered with the header `field`, an empty line and one body line.
std::string Top(int number, const std::string& field) {
    return "C: TOP " + std::to_string(number) + " 1\nS: +OK\nS: " + field + "\nS:\nS: body\nS: .\n";
}

struct WidthCase {
    const char* label;
    const char* format;
    std::string field;
    std::string item;  // the listing item (no numbering: two blanks, then the format)
};

// A field's value starts with the blank after its colon; a cluster that does not
// fit the columns left is never split, and blanks fill the width.
std::vector<WidthCase> AllWidthCases() {
    return {
        {"latin1FillsItsColumns", "%Subject/12|",
         "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=", "   Café crème |"},
        {"emojiTakesTwoColumns", "%Subject/4|", "Subject: =?UTF-8?B?8J+YgGFi?=", "   😀a|"},
        {"emojiThatDoesNotFitIsLeftOut", "%Subject/2|", "Subject: =?UTF-8?B?8J+YgA==?=", "    |"},
        {"combiningMarksStayWithTheirLetter", "%Subject/3|", "Subject: =?UTF-8?B?ZcyBZcyBZcyB?=",
         "   e\xCC\x81"
         "e\xCC\x81|"},
        {"zwjSequenceIsOneCluster", "%Subject/3|",
         "Subject: =?UTF-8?B?8J+RqOKAjfCfkanigI3wn5Gn?=", "   👨‍👩‍👧|"},
        {"zwjSequenceIsNeverCut", "%Subject/2|",
         "Subject: =?UTF-8?B?8J+RqOKAjfCfkanigI3wn5Gn?=", "    |"},
        {"flagIsOneCluster", "%Subject/4|",
         "Subject: =?UTF-8?B?8J+Hr/Cfh7Xwn4ew8J+Htw==?=", "   🇯🇵 |"},
        {"koreanIsWide", "%Subject/6|", "Subject: 한국어", "   한국 |"},
        {"japaneseKeepsItsCp932Width", "%Subject/4|",
         "Subject: =?ISO-2022-JP?B?GyRCJUYlOSVIGyhC?=", "   テ |"},
        {"halfWidthKanaTakesOneColumn", "%Subject/3|", "Subject: \x1B(I6@6E\x1B(B", "   ｶﾀ|"},
        {"rawCp932IsWideToo", "%Subject/5|", "Subject: \x93\xFA\x96{\x8C\xEA", "   日本|"},
    };
}

class ListingWidth : public RetrieveTest, public testing::WithParamInterface<WidthCase> {};

TEST_P(ListingWidth, CountsDisplayColumns) {
    const WidthCase& c = GetParam();
    pop3.SetNumbering(false);
    pop3.SetListMailFormat(c.format);
    ScriptedServer server{
        Dialogue(std::string(kLogin) + "C: LIST\nS: +OK\nS: 1 10\nS: .\n" + Top(1, c.field) + kQuit)
            .Close()};
    Login(server);
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    EXPECT_EQ(items, (std::vector<std::string>{c.item}));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListingWidth, testing::ValuesIn(AllWidthCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RetrieveTest, TheTableListingHoldsTheExactTextOfEveryCharset) {
    ScriptedServer server{Dialogue(std::string(kLogin) +
                                   "C: LIST\nS: +OK\nS: 1 10\nS: 2 10\nS: .\n" +
                                   "C: TOP 1 1\nS: +OK\n"
                                   "S: Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\n"
                                   "S: From: =?Big5?B?s6+kaqTl?= <chan@example.tw>\n"
                                   "S:\nS: .\n" +
                                   Top(2, "Subject: \x93\xFA\x96{\x8C\xEA\xB6\xC5\x87@") + kQuit)
                              .Close()};
    Login(server);
    std::shared_ptr<DataSet> ds;
    ASSERT_EQ(pop3.ListMail(ds, {"Subject", "From"}), 0);
    const DataTable& table = *ds->Table("mailList");
    ASSERT_EQ(table.Rows().size(), 2U);
    EXPECT_EQ(table.Rows()[0].Get("Subject"), " Café crème");
    EXPECT_EQ(table.Rows()[0].Get("From"), " 陳大文 <chan@example.tw>");
    EXPECT_EQ(table.Rows()[1].Get("Subject"), " 日本語ｶﾅ①");
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- Bodies -----------------------------------------------------------------------------

struct BodyCase {
    const char* label;
    std::string message;
    std::string document;  // DocOutput in property mode
    /// The document file, when it differs: text of a charset nobody knows keeps
    /// its bytes there.
    std::optional<std::string> file = std::nullopt;
};

std::vector<BodyCase> AllBodyCases() {
    const std::string text = "MIME-Version: 1.0\nContent-Type: text/plain; charset=";
    return {
        {"koi8r8bit", text + "koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2\n",
         "\r\nПривет, мир\r\n"},
        {"windows1252Base64",
         text + "windows-1252\nContent-Transfer-Encoding: base64\n\nR3L832UggA==\n", "Grüße €"},
        {"latin1QuotedPrintable",
         text + "iso-8859-1\nContent-Transfer-Encoding: quoted-printable\n\nCaf=E9 cr=E8me\n",
         "\r\nCafé crème\r\n"},
        {"gb18030FourByte", text + "gb18030\n\n\xD5\xC5\xCE\xB0\x95\x32\x82\x36\n",
         "\r\n张伟𠀀\r\n"},
        {"eucKrBase64", text + "euc-kr\nContent-Transfer-Encoding: base64\n\nsei5zrz2\n", "김민수"},
        {"utf8EmojiKorean", text + "utf-8\n\nGrüße 😀 한국어\n", "\r\nGrüße 😀 한국어\r\n"},
        {"unlabelledRawUtf8", "MIME-Version: 1.0\nContent-Type: text/plain\n\nGrüße 한국어\n",
         "\r\nGrüße 한국어\r\n"},
        // Text that names no charset is read as UTF-8 or else CP932, in the file too.
        {"unlabelledRawCp932",
         "MIME-Version: 1.0\nContent-Type: text/plain\n\n\x93\xFA\x96{\x8C\xEA\n",
         "\r\n日本語\r\n"},
        {"unknownLabelRawLatin1",
         "MIME-Version: 1.0\nContent-Type: text/plain; charset=x-no-such-charset\n\ncaf\xE9\n",
         "\r\ncaf\xEF\xBF\xBD\r\n", "\r\ncaf\xE9\r\n"},
        {"unlabelledBase64Cp932IsUtf8InTheFile",
         "MIME-Version: 1.0\nContent-Type: text/plain\nContent-Transfer-Encoding: "
         "base64\n\nk/qWew==\n",
         "日本"},
        {"withoutMimeRawUtf8", "Subject: x\n\nGrüße 한국어\n", "\r\nGrüße 한국어\r\n"},
        {"withoutMimeRawCp932", "Subject: x\n\n\x93\xFA\x96{\x8C\xEA\xB6\xC5\n",
         "\r\n日本語ｶﾅ\r\n"},
        {"withoutMimeIso2022Jp", "Subject: x\n\n\x1B$BF|K\\\x1B(B \x1B(I6@\x1B(B\n",
         "\r\n日本 ｶﾀ\r\n"},
    };
}

class ReceivedBody : public RetrieveTest, public testing::WithParamInterface<BodyCase> {};

TEST_P(ReceivedBody, ReachesDocOutputAndTheDocumentFileAsUtf8) {
    const BodyCase& c = GetParam();
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(Response(c.message));
    s.ExpectLine("RETR 1").Send(Response(c.message));
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    OptionalList headers;
    OptionalList names;
    pop3.SetDocOutType(tkDocOutProperty);
    ASSERT_EQ(pop3.RetrieveMessage(1, headers, names), 0);
    EXPECT_EQ(pop3.DocOutput(), c.document);
    pop3.SetDocOutType(tkDocOutFileName);
    ASSERT_EQ(pop3.RetrieveMessage(1, headers, names), 0);
    EXPECT_EQ(Read("doc.txt"), c.file.value_or(c.document));
    EXPECT_EQ(pop3.Quit(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReceivedBody, testing::ValuesIn(AllBodyCases()),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(RetrieveTest, RawTextIsUtf8InDocOutputAndKeepsItsBytesInTheFile) {
    const std::string cp932 = "Subject: \x93\xFA\x96{\n\n\x8C\xEA\xB6\xC5\n";
    Script s = Dialogue(kLogin);
    s.ExpectLine("RETR 1").Send(Response(cp932));
    s.ExpectLine("RETR 2").Send(Response("Subject: Grüße 😀\n\n한국어\n"));
    s.ExpectLine("RETR 1").Send(Response(cp932));
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    pop3.SetDocOutType(tkDocOutProperty);
    ASSERT_EQ(pop3.RetrieveAsText(1), 0);
    EXPECT_EQ(pop3.DocOutput(), "Subject: 日本\r\n\r\n語ｶﾅ\r\n");
    ASSERT_EQ(pop3.RetrieveAsText(2), 0);
    EXPECT_EQ(pop3.DocOutput(), "Subject: Grüße 😀\r\n\r\n한국어\r\n");
    pop3.SetDocOutType(tkDocOutFileName);
    ASSERT_EQ(pop3.RetrieveAsText(1), 0);
    EXPECT_EQ(Read("doc.txt"), Crlf(cp932));
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, ATraceFileNamedInAnyScriptIsWrittenUnderThatName) {
    const std::filesystem::path trace = dir / "trace Grüße 😀 한국어.log";
    pop3.SetTraceFileName(trace.string());
    pop3.SetTraceOption(tkTraceToFile);
    ScriptedServer server{Dialogue(std::string(kLogin) + kQuit).Close()};
    Login(server);
    EXPECT_EQ(pop3.Quit(), 0);
    EXPECT_NE(Read(trace.filename().string()).find("USER taro"), std::string::npos);
}

TEST_F(RetrieveTest, AFailureReplyInTheUsersLanguageIsKeptAsUtf8) {
    Script s = Dialogue(kLogin);
    s.ExpectLine("TOP 1 1").Send("-ERR \x83\x81\x83\x62\x83\x5A\x81\x5B\x83\x57\r\n");
    s.ExpectLine("TOP 2 1").Send("-ERR Nachricht gelöscht\r\n");
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);
    OptionalList fields;
    EXPECT_EQ(pop3.RetrieveHeader(1, fields), 1141);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR メッセージ");
    EXPECT_EQ(pop3.RetrieveHeader(2, fields), 1141);
    EXPECT_EQ(pop3.LastErrorText(), "-ERR Nachricht gelöscht");
    EXPECT_EQ(pop3.Quit(), 0);
}

// ---- Parts and their names ----------------------------------------------------------------

/// A multipart message of text parts in several charsets and attachments named in
/// several ways; kPartFiles lists the files RetrieveMessage writes for it.
const std::string kWorldParts =
    "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\n"
    "From: =?Big5?B?s6+kaqTl?= <chan@example.tw>\n"
    "To: =?EUC-KR?B?sei5zrz2?= <kim@example.kr>, =?KOI8-R?B?8NLJ18XU?= <ivan@example.ru>\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"w\"\n\npreamble\n"
    "--w\nContent-Type: text/plain; charset=windows-1252\nContent-Transfer-Encoding: "
    "quoted-printable\n\nGr=FC=DFe =80\n"
    "--w\nContent-Type: text/plain; charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n"
    "--w\nContent-Type: text/plain; charset=iso-8859-1\nContent-Transfer-Encoding: base64\n\n"
    "Q2Fm6Q==\n"
    "--w\nContent-Type: text/plain; charset=x-no-such-charset\n\n\xE9t\xE9\n"
    "--w\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment;\n filename*=gb18030''%D5%C5%CE%B0%95%32%82%36%2E%62%69%6E\n"
    "\nAAEC\n"
    "--w\nContent-Type: text/plain; charset=big5; name=\"=?Big5?B?s6+kaqTlLnR4dA==?=\"\n\n"
    "\xB3\xAF\xA4j\xA4\xE5\n"
    "--w\nContent-Type: application/octet-stream\nContent-Disposition: attachment;\n"
    " filename=\"=?EUC-KR?B?sei5zrz2LmRhdA==?=\"\nContent-Transfer-Encoding: base64\n\n/w==\n"
    "--w\nContent-Type: text/plain; charset=shift_jis; name=\"\x95\\.txt\"\n\n\x95\\\n"
    "--w\nContent-Type: text/plain; charset=utf-8; name=\"dir/Grüße.txt\"\n\nGrüße\n"
    // No charset: 8-bit text is read as UTF-8 or else Shift-JIS; Base64 "text" is
    // most often a file labelled text by mistake and keeps its bytes.
    "--w\nContent-Type: text/plain; name=\"s.txt\"\n\n\x93\xFA\x96\x7B\n"
    "--w\nContent-Type: text/plain; name=\"g.gif\"\nContent-Transfer-Encoding: base64\n\n"
    "R0lGOD/p\n"
    "--w--\n";

const std::vector<std::pair<std::string, std::string>> kPartFiles = {
    {"PART0001.txt", "Grüße €"},
    {"PART0002.txt", "Привет"},
    {"PART0003.txt", "Café"},
    {"PART0004.txt", "\xE9t\xE9"},
    {"张伟𠀀.bin", std::string("\x00\x01\x02", 3)},
    {"陳大文.txt", "陳大文"},
    {"김민수.dat", "\xFF"},
    {"表.txt", "表"},
    {"Grüße.txt", "Grüße"},
    {"s.txt", "日本"},
    {"g.gif", "GIF8\x3F\xE9"},
};

TEST_F(RetrieveTest, PartsAreWrittenAsUtf8UnderTheirDecodedNames) {
    ScriptedServer server{OneExchange("RETR 1", Response(kWorldParts))};
    Login(server);
    bool mime = false;
    int16_t parts = 0;
    OptionalList headers;
    OptionalList names;
    ASSERT_EQ(pop3.RetrieveMessage(1, mime, parts, headers, names), 0);
    EXPECT_TRUE(mime);
    ASSERT_EQ(parts, static_cast<int16_t>(kPartFiles.size()));
    ASSERT_TRUE(names.has_value());
    for (size_t i = 0; i < kPartFiles.size(); ++i) {
        EXPECT_EQ((*names)[i], kPartFiles[i].first);
        EXPECT_EQ(Read(kPartFiles[i].first), kPartFiles[i].second) << kPartFiles[i].first;
    }
    ASSERT_TRUE(headers.has_value());
    EXPECT_NE((*headers)[5].find("name=\"陳大文.txt\""), std::string::npos) << (*headers)[5];
    EXPECT_EQ(pop3.Quit(), 0);
}

TEST_F(RetrieveTest, BufferedRetrievalsGiveTheExactTextOfEveryCharset) {
    Script s = Dialogue(kLogin);
    for (int i = 0; i < 4; ++i) {
        s.ExpectLine("RETR 1").Send(Response(kWorldParts));
    }
    s.ExpectLine("RETR 2").Send(
        Response("MIME-Version: 1.0\nContent-Type: text/plain; "
                 "charset=koi8-r\n\n\xF0\xD2\xC9\xD7\xC5\xD4\n"));
    s.ExpectLine("RETR 3").Send(
        Response("MIME-Version: 1.0\nContent-Type: text/plain; charset=windows-1252\n"
                 "Content-Transfer-Encoding: base64\n\nR3L832UggA==\n"));
    s.Dialogue(kQuit).Close();
    ScriptedServer server{s};
    Login(server);

    int16_t count = 0;
    OptionalList types;
    OptionalList names;
    ASSERT_EQ(pop3.GetAttachmentInfo(1, count, types, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"张伟𠀀.bin", "陳大文.txt", "김민수.dat", "表.txt",
                                               "dir/Grüße.txt", "s.txt", "g.gif"}));

    ASSERT_EQ(pop3.SaveAttachment(1, std::string("김민수.dat")), 0);
    EXPECT_EQ(Read("김민수.dat"), "\xFF");
    EXPECT_EQ(pop3.SavedFilePath(), (dir / "김민수.dat").string());
    ASSERT_EQ(pop3.SaveAttachment(1, std::string("陳大文.txt")), 0);
    EXPECT_EQ(Read("陳大文.txt"), "陳大文");

    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(1, mail), 0);
    EXPECT_EQ(mail->Subject().value_or(""), "Café crème");
    EXPECT_EQ(mail->From().value_or(""), "陳大文 <chan@example.tw>");
    EXPECT_EQ(mail->To(),
              (std::vector<std::string>{"김민수 <kim@example.kr>", " Привет <ivan@example.ru>"}));
    EXPECT_NE(mail->Header().value_or("").find("Subject: Café crème"), std::string::npos);
    EXPECT_EQ(mail->Body().value_or(""), "Grüße €");
    ASSERT_TRUE(mail->Attachments().has_value());
    ASSERT_EQ(mail->Attachments()->size(), 7U);
    EXPECT_EQ((*mail->Attachments())[0]->FileName().value_or(""), "张伟𠀀.bin");
    EXPECT_EQ((*mail->Attachments())[3]->FileName().value_or(""), "表.txt");

    ASSERT_EQ(pop3.RetrieveMailBody(2), 0);
    EXPECT_EQ(pop3.DocOutput(), "Привет\r\n");
    ASSERT_EQ(pop3.RetrieveMailBody(3), 0);
    EXPECT_EQ(pop3.DocOutput(), "Grüße €");
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
