// Messages in charsets other than Japanese, placed in the real Dovecot of
// scripts/mail-servers.sh and read back over POP3: the header fields, the listing
// items and table rows, the text parts written to files (UTF-8) and the
// attachment names come back as the exact text the messages carry. One test, so
// that nothing else empties the maildrop while it runs.
#include <unistd.h>

#include <gtest/gtest.h>
#include <korvel/Attachment.h>
#include <korvel/DataSet.h>
#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/Maildrop.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

/// `text` with every "\n" as CR LF, as Dovecot stores mail here.
std::string Crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    return out;
}

/// Western and Cyrillic text: a Latin-1 subject, a KOI8-R name, a windows-1252
/// quoted-printable part, a KOI8-R part and an attachment named in GB18030.
const std::string kWestern =
    "From: =?KOI8-R?B?8NLJ18XU?= <ivan@example.ru>\n"
    "To: pop3world@example.test\n"
    "Subject: =?ISO-8859-1?Q?Caf=E9_cr=E8me?=\n"
    "X-World: western\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"w\"\n\n"
    "--w\nContent-Type: text/plain; charset=windows-1252\n"
    "Content-Transfer-Encoding: quoted-printable\n\nGr=FC=DFe =80 =93ok=94\n"
    "--w\nContent-Type: text/plain; charset=koi8-r\nContent-Transfer-Encoding: 8bit\n\n"
    "\xF0\xD2\xC9\xD7\xC5\xD4, \xCD\xC9\xD2\n"
    "--w\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment;\n filename*=gb18030''%D5%C5%CE%B0%95%32%82%36%2E%62%69%6E\n"
    "\nAAEC\n--w--\n";

/// Korean, Chinese and emoji: a UTF-8 subject, a Big5 name, an EUC-KR Base64 part
/// and an attachment named in an encoded word.
const std::string kEastern =
    "From: =?Big5?B?s6+kaqTl?= <chan@example.tw>\n"
    "To: pop3world@example.test\n"
    "Subject: =?UTF-8?B?R3LDvMOfZSDwn5iAIO2VnOq1reyWtA==?=\n"
    "X-World: eastern\n"
    "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"e\"\n\n"
    "--e\nContent-Type: text/plain; charset=euc-kr\nContent-Transfer-Encoding: base64\n\n"
    "sei5zrz2\n"
    "--e\nContent-Type: text/plain; charset=big5; name=\"=?Big5?B?s6+kaqTlLnR4dA==?=\"\n"
    "Content-Disposition: attachment\n\n\xB3\xAF\xA4j\xA4\xE5\n--e--\n";

class WorldCharsets : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        dir = fs::temp_directory_path() / ("korvel-world-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        pop3.SetRemoteHost(MailServers::Pop3Host());
        pop3.SetRemotePort(static_cast<int16_t>(MailServers::Pop3Port()));
        pop3.SetReceiveTimeOut(20000);
        pop3.SetUserID(User().name);
        pop3.SetPassword(User().password);
    }
    void TearDown() override {
        if (pop3.IsConnected()) {
            pop3.Quit();
        }
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    static const MailUser& User() { return MaildropUser("pop3world"); }

    std::string Read(const fs::path& path) const {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    Pop3 pop3;
    fs::path dir;
    std::vector<std::string> shown;
};

TEST_F(WorldCharsets, HeadersListingsTextFilesAndNamesComeBackExactly) {
    ASSERT_TRUE(EmptyMaildropThroughPop3(User()));
    ASSERT_TRUE(DeliverToMaildir(User().maildir, Crlf(kWestern)));
    ASSERT_TRUE(DeliverToMaildir(User().maildir, Crlf(kEastern)));
    ASSERT_EQ(pop3.Connect(), 0);
    ASSERT_EQ(pop3.Authenticate(), 0);
    const auto numbers = MessageNumbersBy(pop3, "X-World: ");
    ASSERT_EQ(numbers.count("western"), 1U);
    ASSERT_EQ(numbers.count("eastern"), 1U);
    const int16_t western = numbers.at("western").front();
    const int16_t eastern = numbers.at("eastern").front();

    // Header fields.
    OptionalList fields;
    ASSERT_EQ(pop3.RetrieveHeader(western, fields), 0);
    const std::vector<std::string> westernFields = fields.value_or(std::vector<std::string>{});
    EXPECT_NE(std::find(westernFields.begin(), westernFields.end(), "Subject: Café crème"),
              westernFields.end());
    EXPECT_NE(
        std::find(westernFields.begin(), westernFields.end(), "From: Привет <ivan@example.ru>"),
        westernFields.end());

    // Listing items: widths in display columns (an emoji takes two).
    pop3.SetNumbering(false);
    pop3.SetMimeMark(false);
    pop3.SetListMailFormat("%Subject/10|%X-World/8");
    OptionalList items;
    ASSERT_EQ(pop3.ListMail(items), 0);
    ASSERT_TRUE(items.has_value());
    std::map<std::string, std::string> byWorld;
    for (const std::string& item : *items) {
        byWorld[item.substr(item.find('|') + 2)] = item.substr(0, item.find('|'));
    }
    EXPECT_EQ(byWorld["western"], "   Café crèm");
    EXPECT_EQ(byWorld["eastern"], "   Grüße 😀 ");

    // Table rows.
    std::shared_ptr<DataSet> ds;
    ASSERT_EQ(pop3.ListMail(ds, {"Subject", "From", "X-World"}), 0);
    std::map<std::string, std::string> subjects;
    std::map<std::string, std::string> froms;
    for (const DataRow& row : ds->Table("mailList")->Rows()) {
        const std::string world = row.Get("X-World").value_or("");
        subjects[world] = row.Get("Subject").value_or("");
        froms[world] = row.Get("From").value_or("");
    }
    EXPECT_EQ(subjects[" western"], " Café crème");
    EXPECT_EQ(subjects[" eastern"], " Grüße 😀 한국어");
    EXPECT_EQ(froms[" eastern"], " 陳大文 <chan@example.tw>");

    // Text parts written as UTF-8, attachments under their decoded names.
    pop3.SetDocOutFilePath(dir.string() + "/");
    pop3.SetDocOutFileName((dir / "doc.txt").string());
    OptionalList headers;
    OptionalList names;
    ASSERT_EQ(pop3.RetrieveMessage(western, headers, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"PART0001.txt", "PART0002.txt", "张伟𠀀.bin"}));
    EXPECT_EQ(Read(dir / "PART0001.txt"), "Grüße € “ok”");
    EXPECT_EQ(Read(dir / "PART0002.txt"), "Привет, мир");
    EXPECT_EQ(Read(dir / "张伟𠀀.bin"), std::string("\x00\x01\x02", 3));
    ASSERT_EQ(pop3.RetrieveMessage(eastern, headers, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"PART0001.txt", "陳大文.txt"}));
    EXPECT_EQ(Read(dir / "PART0001.txt"), "김민수");
    EXPECT_EQ(Read(dir / "陳大文.txt"), "陳大文");

    // The buffered retrievals agree.
    int16_t count = 0;
    OptionalList types;
    ASSERT_EQ(pop3.GetAttachmentInfo(eastern, count, types, names), 0);
    EXPECT_EQ(names, (std::vector<std::string>{"陳大文.txt"}));
    std::shared_ptr<Mail> mail;
    ASSERT_EQ(pop3.RetrieveMail(western, mail), 0);
    EXPECT_EQ(mail->Subject().value_or(""), "Café crème");
    EXPECT_EQ(mail->From().value_or(""), "Привет <ivan@example.ru>");
    EXPECT_EQ(mail->Body().value_or(""), "Grüße € “ok”");
    ASSERT_TRUE(mail->Attachments().has_value());
    ASSERT_EQ(mail->Attachments()->size(), 1U);
    EXPECT_EQ(mail->Attachments()->front()->FileName().value_or(""), "张伟𠀀.bin");
    EXPECT_TRUE(shown.empty()) << shown.front();
    EXPECT_EQ(pop3.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
