// Text ISO-2022-JP cannot carry, on the wire: UTF-8 encoded words in the header,
// UTF-8 file names beside their RFC 2231 form, charset=UTF-8 bodies and parts in
// Base64 or quoted-printable, the three OutgoingCharset choices, the same
// choices taken from a Mail record and its attachments, and SMTPUTF8 for
// addresses that hold UTF-8 (offered, not offered, a session greeted with HELO).
#include <korvel/Mail.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

const std::string kEsc = "\x1b";

/// A server whose EHLO reply lists SMTPUTF8 (`smtpUtf8`) or not.
std::string EhloOpening(bool smtpUtf8) {
    return std::string(
               "S: 220 mail.example ESMTP\n"
               "C: EHLO client.example\n"
               "S: 250-mail.example\n") +
           (smtpUtf8 ? "S: 250-SMTPUTF8\n" : "") + "S: 250 8BITMIME\n";
}

class Utf8Send : public SendTest {
  protected:
    std::string SendAndCapture() {
        ScriptedServer server{AcceptedMessage()};
        EXPECT_EQ(ConnectSendQuit(server), 0) << testing::PrintToString(shown);
        return server.Finish() ? server.capture("data") : std::string();
    }
    std::string SendWithFilePart(const std::string& path, Smtp::OptionalString type);
    /// The header lines of the message after To (the lines the test sets).
    std::vector<std::string> HeaderAfterTo() {
        auto header = HeaderLines(SendAndCapture());
        if (!header.empty()) {
            header.erase(header.begin());
        }
        return header;
    }
};

// ---- Header words --------------------------------------------------------------

struct HeaderCase {
    const char* label;
    OutgoingCharsetValues setting;
    std::string subject;
    std::string fromName;
    std::vector<std::string> lines;  // Subject, From and what follows them
};

class Utf8Header : public Utf8Send, public testing::WithParamInterface<HeaderCase> {};

TEST_P(Utf8Header, EachValueGoesInTheCharsetItsTextNeeds) {
    smtp.SetOutgoingCharset(GetParam().setting);
    smtp.SetSubject(GetParam().subject);
    smtp.SetFromName(GetParam().fromName);
    smtp.SetDocInput("Hello");
    const auto header = HeaderAfterTo();
    const std::vector<std::string> mime = {"Mime-Version: 1.0",
                                           "Content-Type: text/plain; Charset=US-ASCII",
                                           "Content-Transfer-Encoding: 7bit"};
    std::vector<std::string> expected = GetParam().lines;
    expected.insert(expected.end(), mime.begin(), mime.end());
    EXPECT_EQ(header, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Header,
    testing::Values(
        // Japanese that JIS X 0208 holds: exactly as Japanese mail always went.
        HeaderCase{"JapaneseStaysIso2022Jp",
                   tkCharsetAuto,
                   "会議の件",
                   "山田太郎",
                   {"Subject: =?ISO-2022-JP?B?GyRCMnE1RCRON28bKEI=?=",
                    "From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?=", " <taro@example.test>"}},
        // Accents, emoji and Japanese together: UTF-8, the plain token "vu" plain.
        HeaderCase{"WorldTextGoesUtf8",
                   tkCharsetAuto,
                   "Café déjà vu 😀 会議",
                   "Renée",
                   {"Subject: =?UTF-8?B?Q2Fmw6kgZMOpasOg?= vu =?UTF-8?B?8J+YgCDkvJrorbA=?=",
                    "From: =?UTF-8?B?UmVuw6ll?=", " <taro@example.test>"}},
        // ① and ㈱ are CP932's, not JIS X 0208's: readers could not decode them
        // inside ISO-2022-JP, so the value goes as UTF-8.
        HeaderCase{"Cp932OnlyCharactersGoUtf8",
                   tkCharsetAuto,
                   "①㈱の件",
                   "株式会社",
                   {"Subject: =?UTF-8?B?4pGg44ix44Gu5Lu2?=",
                    "From: =?ISO-2022-JP?B?GyRCM3Q8MDJxPFIbKEI=?=", " <taro@example.test>"}},
        // ISO-2022-JP always: what JIS X 0208 lacks becomes "?", so "Caf?" is
        // plain text.
        HeaderCase{"Iso2022JpAlwaysLosesOnlyWhatItLacks",
                   tkCharsetJis,
                   "Café 会議",
                   "Renée",
                   {"Subject: Caf? =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=",
                    "From: Ren?e <taro@example.test>"}},
        HeaderCase{"Utf8AlwaysTakesJapaneseToo",
                   tkCharsetUtf8,
                   "会議",
                   "山田",
                   {"Subject: =?UTF-8?B?5Lya6K2w?=", "From: =?UTF-8?B?5bGx55Sw?=",
                    " <taro@example.test>"}},
        // 39 bytes fit the first line; a 4-byte emoji is never split at a fold,
        // and every word but the last holds whole 3-byte groups.
        HeaderCase{"FoldsAtCharacterBoundaries",
                   tkCharsetAuto,
                   "é😀😀😀😀😀😀😀😀😀😀😀😀😀",
                   "",
                   {"Subject: =?UTF-8?B?w6nwn5iA8J+YgPCfmIDwn5iA8J+YgPCfmIDwn5iA?=",
                    " =?UTF-8?B?8J+YgPCfmIDwn5iA8J+YgPCfmIDwn5iA?=", "From: taro@example.test"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(Utf8Send, ExtraHeaderLinesAndAddressListsGoUtf8) {
    smtp.SetHeader("X-Note: Grüße aus Köln\r\nComments: 会議");
    smtp.SetTo(std::vector<std::string>{"Renée <hanako@example.test>"});
    const auto header = HeaderLines(SendAndCapture());
    ASSERT_GE(header.size(), 4U);
    EXPECT_EQ(header[0], "To: =?UTF-8?B?UmVuw6ll?= <hanako@example.test>");
    EXPECT_EQ(header[2], "X-Note: =?UTF-8?B?R3LDvMOfZQ==?= aus =?UTF-8?B?S8O2bG4=?=");
    EXPECT_EQ(header[3], "Comments: =?ISO-2022-JP?B?GyRCMnE1RBsoQg==?=");
}

// ---- Bodies --------------------------------------------------------------------

struct BodyCase {
    const char* label;
    OutgoingCharsetValues setting;
    ContentTransferEncodingValues encoding;
    std::string text;
    std::string contentType;
    std::string transfer;
    std::string body;  // as on the wire, dot-stuffed
};

class Utf8Body : public Utf8Send, public testing::WithParamInterface<BodyCase> {};

TEST_P(Utf8Body, IsLabelledAndEncodedForItsCharset) {
    smtp.SetOutgoingCharset(GetParam().setting);
    smtp.SetContentTransferEncoding(GetParam().encoding);
    smtp.SetDocInput(GetParam().text);
    const std::string data = SendAndCapture();
    const auto header = HeaderLines(data);
    ASSERT_EQ(header.size(), 5U) << data;
    EXPECT_EQ(header[3], "Content-Type: text/plain; Charset=" + GetParam().contentType);
    EXPECT_EQ(header[4], "Content-Transfer-Encoding: " + GetParam().transfer);
    EXPECT_EQ(BodyOf(data), GetParam().body);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, Utf8Body,
    testing::Values(BodyCase{"JapaneseIsIso2022JpAsEver", tkCharsetAuto, tkCTEBase64,
                             "会議\r\nです", "ISO-2022-JP", "7bit",
                             kEsc + "$B2q5D" + kEsc + "(B\r\n" + kEsc + "$B$G$9" + kEsc + "(B\r\n"},
                    // Line ends of every kind become CR LF inside the Base64.
                    BodyCase{"WorldTextInBase64", tkCharsetAuto, tkCTEBase64, "Grüße\n😀 한국어\r",
                             "UTF-8", "base64", "R3LDvMOfZQ0K8J+YgCDtlZzqta3slrQNCg==\r\n"},
                    // Quoted-printable: the text's line ends are hard breaks; bytes of one
                    // character may meet a soft break, a line is at most 76.
                    BodyCase{"WorldTextInQuotedPrintable", tkCharsetAuto, tkCTEQP, "Grüße\n.😀 x ",
                             "UTF-8", "quoted-printable",
                             "Gr=C3=BC=C3=9Fe\r\n..=F0=9F=98=80 x=20\r\n"},
                    BodyCase{"LongQuotedPrintableLineBreaksSoftly", tkCharsetAuto, tkCTEQP,
                             std::string(70, 'a') + "éé", "UTF-8", "quoted-printable",
                             std::string(70, 'a') + "=C3=\r\n=A9=C3=A9\r\n"},
                    BodyCase{"Utf8AlwaysForJapanese", tkCharsetUtf8, tkCTEBase64, "会議", "UTF-8",
                             "base64", "5Lya6K2w\r\n"},
                    BodyCase{"Iso2022JpAlwaysMarksWhatItLacks", tkCharsetJis, tkCTEBase64,
                             "Grüße 会議", "ISO-2022-JP", "7bit",
                             "Gr??e " + kEsc + "$B2q5D" + kEsc + "(B\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Parts and file names ------------------------------------------------------

/// A file in a fresh folder, removed afterwards.
class TempFile {
  public:
    TempFile(const std::string& name, const std::string& bytes) {
        char folder[] = "/tmp/korvel-u8-XXXXXX";
        EXPECT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        m_path = m_folder + "/" + name;
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~TempFile() {
        std::remove(m_path.c_str());
        ::rmdir(m_folder.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_folder;
    std::string m_path;
};

/// The lines of the first part after the body part (its header, an empty line,
/// its data) up to the next delimiter.
std::string FirstAttachment(const std::string& data) {
    const size_t boundary = data.find("\r\n--Multipart");
    const size_t second = data.find("\r\n--Multipart", boundary + 2);
    const size_t start = data.find("\r\n", second + 2) + 2;
    const size_t end = data.find("\r\n--Multipart", start);
    return data.substr(start, end - start);
}

/// Sends the message with the file at `path` as its one attachment of `type`
/// (absent: its extension's) and returns that part ("" when the dialogue failed).
std::string Utf8Send::SendWithFilePart(const std::string& path, Smtp::OptionalString type) {
    ScriptedServer server{AcceptedMessage()};
    Aim(server);
    EXPECT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(path);
    int16_t number = 0;
    EXPECT_EQ(smtp.SendMultiMessage(number, std::move(type), std::nullopt), 0);
    smtp.SetDocInType(tkDocInProperty);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    return server.Finish() ? FirstAttachment(server.capture("data")) : std::string();
}

TEST_F(Utf8Send, TextFileWithWorldTextIsAUtf8PartWithItsNameInBoth) {
    TempFile file("Grüße 😀.txt", "Grüße\n😀\n");
    EXPECT_EQ(SendWithFilePart(file.path(), std::nullopt),
              "Content-Type: text/plain; Charset=UTF-8;\r\n"
              " name=\"=?UTF-8?B?R3LDvMOfZSDwn5iALnR4dA==?=\";\r\n"
              " name*=UTF-8''Gr%C3%BC%C3%9Fe%20%F0%9F%98%80.txt\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment;\r\n"
              " filename=\"=?UTF-8?B?R3LDvMOfZSDwn5iALnR4dA==?=\";\r\n"
              " filename*=UTF-8''Gr%C3%BC%C3%9Fe%20%F0%9F%98%80.txt\r\n"
              "\r\n"
              "R3LDvMOfZQ0K8J+YgA0K");
}

TEST_F(Utf8Send, LongUtf8FileNameIsSplitIntoWholeCharacterSegments) {
    TempFile file(std::string("😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀😀") + ".bin", "x");
    const std::string part = SendWithFilePart(file.path(), "application/octet-stream");
    // Each segment holds whole emoji (12 percent-escapes each) within 76 columns.
    const std::string emoji = "%F0%9F%98%80";
    std::string four;
    for (int i = 0; i < 4; ++i) {
        four += emoji;
    }
    EXPECT_NE(part.find(" name*0*=UTF-8''" + four + ";\r\n"), std::string::npos) << part;
    EXPECT_NE(part.find(" name*1*=" + four + emoji + ";\r\n"), std::string::npos) << part;
    EXPECT_NE(part.find(" name*4*=" + emoji + ".bin\r\n"), std::string::npos) << part;
    for (size_t at = 0, end = 0; (end = part.find("\r\n", at)) != std::string::npos; at = end + 2) {
        EXPECT_LE(end - at, 76U) << part.substr(at, end - at);
    }
}

TEST_F(Utf8Send, MailRecordAndAttachmentChooseTheirOwnCharset) {
    TempFile file("会議.txt", "会議です\n");
    auto entry = std::make_shared<Attachment>();
    entry->SetFileName(file.path());
    entry->SetOutgoingCharset(tkCharsetUtf8);
    auto mail = std::make_shared<Mail>();
    mail->SetTo(std::vector<std::string>{"hanako@example.test"});
    mail->SetSubject("Café");
    mail->SetBody("Grüße");
    mail->SetOutgoingCharset(tkCharsetJis);
    mail->SetAttachments(Mail::AttachmentList{entry});
    ScriptedServer server{AcceptedMessage()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMail(mail), 0) << testing::PrintToString(shown);
    EXPECT_EQ(smtp.Quit(), 0);
    ASSERT_TRUE(server.Finish());
    const std::string data = server.capture("data");
    // The record: ISO-2022-JP always; its attachment: UTF-8 always.
    EXPECT_NE(data.find("Subject: Caf?\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("\r\n\r\nGr??e\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find(" filename*=UTF-8''%E4%BC%9A%E8%AD%B0.txt\r\n"), std::string::npos) << data;
    EXPECT_NE(data.find("Charset=UTF-8"), std::string::npos) << data;
    EXPECT_NE(data.find("5Lya6K2w44Gn44GZDQo="), std::string::npos) << data;
    EXPECT_EQ(smtp.OutgoingCharset(), tkCharsetAuto) << "the property is set back";
}

TEST_F(Utf8Send, StreamedBodyFileWithWorldTextGoesInBase64Lines) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "Grüße 😀 Καλημέρα\n";
    }
    TempFile file("body.txt", text);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(file.path());
    const std::string data = SendAndCapture();
    const auto header = HeaderLines(data);
    ASSERT_EQ(header.size(), 5U) << data;
    EXPECT_EQ(header[3], "Content-Type: text/plain; Charset=UTF-8");
    EXPECT_EQ(header[4], "Content-Transfer-Encoding: base64");
    // Every line a full 76 characters but the last; the text with CR LF line ends.
    const std::string body = BodyOf(data);
    std::string decoded;
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find("\r\n", at);
        const std::string line = body.substr(at, end - at);
        at = end + 2;
        EXPECT_TRUE(line.size() == 76 || at == body.size()) << line;
        std::vector<char> out(line.size());
        std::string copy = line;
        const long got = CUtil::DecodeBase64(copy.data(), out.data());
        decoded.append(out.data(), static_cast<size_t>(got));
    }
    std::string canonical;
    for (int i = 0; i < 2000; ++i) {
        canonical += "Grüße 😀 Καλημέρα\r\n";
    }
    EXPECT_EQ(decoded, canonical);
}

// ---- SMTPUTF8 ------------------------------------------------------------------

TEST_F(Utf8Send, Utf8AddressGoesWithSmtpUtf8WhereTheServerOffersIt) {
    smtp.SetFrom("tarō@例え.jp");
    smtp.SetTo(std::vector<std::string>{"Ünal <ünal@bücher.example>", "用户@例子.广告"});
    ScriptedServer server{Dialogue(EhloOpening(true))
                              .Dialogue("C: MAIL FROM:<tarō@例え.jp> SMTPUTF8\n"
                                        "S: 250 2.1.0 Ok\n"
                                        "C: RCPT TO:<ünal@bücher.example>\n"
                                        "S: 250 2.1.5 Ok\n"
                                        "C: RCPT TO:<用户@例子.广告>\n"
                                        "S: 250 2.1.5 Ok\n"
                                        "C: DATA\n"
                                        "S: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0) << testing::PrintToString(shown);
    ASSERT_TRUE(server.Finish());
    const auto header = HeaderLines(server.capture("data"));
    ASSERT_GE(header.size(), 2U);
    // The addresses raw (RFC 6532), the name still an encoded word.
    EXPECT_EQ(header[0], "To: =?UTF-8?B?w5xuYWw=?= <ünal@bücher.example>,用户@例子.广告");
    EXPECT_EQ(header[1], "From: tarō@例え.jp");
}

TEST_F(Utf8Send, PipelinedEnvelopeCarriesSmtpUtf8Too) {
    smtp.SetTo(std::vector<std::string>{"用户@例子.广告"});
    ScriptedServer server{Dialogue("S: 220 mail.example ESMTP\n"
                                   "C: EHLO client.example\n"
                                   "S: 250-mail.example\n"
                                   "S: 250-PIPELINING\n"
                                   "S: 250 SMTPUTF8\n"
                                   "C: MAIL FROM:<taro@example.test> SMTPUTF8\n"
                                   "C: RCPT TO:<用户@例子.广告>\n"
                                   "C: DATA\n"
                                   "S: 250 2.1.0 Ok\n"
                                   "S: 250 2.1.5 Ok\n"
                                   "S: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0) << testing::PrintToString(shown);
    EXPECT_TRUE(server.Finish());
}

TEST_F(Utf8Send, Utf8AddressFailsBeforeMailFromWhereSmtpUtf8IsNotOffered) {
    smtp.SetTo(std::vector<std::string>{"用户@例子.广告"});
    ScriptedServer server{Dialogue(EhloOpening(false))
                              .Dialogue("C: QUIT\n"
                                        "S: 221 2.0.0 Bye\n")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 621);
    EXPECT_EQ(ShownNumbers(), std::vector<std::string>{"ME621"});
    EXPECT_TRUE(server.Finish());
}

TEST_F(Utf8Send, SessionGreetedWithHeloGreetsAgainWithEhloForAUtf8Address) {
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kEnvelope)
                              .CaptureData("first")
                              .Dialogue("S: 250 2.0.0 Ok\n"
                                        "C: EHLO client.example\n"
                                        "S: 250-mail.example\n"
                                        "S: 250 SMTPUTF8\n"
                                        "C: MAIL FROM:<taro@example.test> SMTPUTF8\n"
                                        "S: 250 2.1.0 Ok\n"
                                        "C: RCPT TO:<ünal@bücher.example>\n"
                                        "S: 250 2.1.5 Ok\n"
                                        "C: DATA\n"
                                        "S: 354 go\n")
                              .CaptureData("second")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 0);
    smtp.SetTo(std::vector<std::string>{"ünal@bücher.example"});
    EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(server.Finish());
}

}  // namespace
}  // namespace Korvel::Test
