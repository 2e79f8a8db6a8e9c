// Attachments and inline images sent through the real Postfix of
// scripts/mail-servers.sh and delivered by Dovecot: an independent MIME parser
// (Python's email package, mailparse.py) extracts every part byte for byte as it
// was on disk and decodes the Japanese file name; Smtp.SendMail delivers a Mail
// record with its attachments.
#include <unistd.h>

#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

/// A large message takes a while through Postfix and Dovecot on a loaded machine.
constexpr milliseconds kLargeDeliveryWait{120000};

class AttachDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        static std::atomic<int> counter{0};
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        token = std::string("korvel-attach-") + info->name() + "-" + std::to_string(::getpid()) +
                "-" + std::to_string(counter++);
        m_dir = fs::temp_directory_path() / token;
        fs::create_directories(m_dir);
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(60000);
        smtp.SetSendTimeOut(60000);
        smtp.SetConnectTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        smtp.SetHeader("X-Korvel-Test: " + token);
        before = SnapshotMaildir(Recipient().maildir);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static const MailUser& Recipient() { return MailServers::User(2); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    /// Runs mailparse.py over `message`, saving the attachments under their decoded
    /// names into a folder of their own; that folder, or nothing.
    std::optional<fs::path> SaveAttachments(const std::string& message) {
        const fs::path file = m_dir / "delivered.eml";
        std::ofstream(file, std::ios::binary) << message;
        const fs::path saved = m_dir / "saved";
        const std::string command = "python3 '" + MailParseScript() + "' '" + file.string() +
                                    "' --save-attachments '" + saved.string() + "' --get defects";
        FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
        if (pipe == nullptr) {
            return std::nullopt;
        }
        std::string defects;
        std::array<char, 4096> chunk{};
        for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
            defects.append(chunk.data(), n);
        }
        if (pclose(pipe) != 0) {
            return std::nullopt;
        }
        EXPECT_EQ(defects, "[]") << "the parser found the message malformed";
        return saved;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    std::string token;
    fs::path m_dir;
    MaildirSnapshot before;
};

TEST_F(AttachDelivery, LargeBinaryJapaneseNamedFileAndInlineImageArriveIntact) {
    const std::string large = RandomBytes(20U * 1024 * 1024, 0x4b6f7276);
    const std::string pdf = "%PDF-1.4\n" + RandomBytes(70000, 7) + "\n%%EOF\n";
    const std::string png = "\x89PNG\r\n\x1a\n" + RandomBytes(3000, 11);
    const fs::path largeFile = WriteFile("archive.bin", large);
    const fs::path pdfFile = WriteFile("見積書.pdf", pdf);
    const fs::path pngFile = WriteFile("logo.png", png);

    smtp.SetSubject("添付ファイルのテスト");
    smtp.SetBodyContentType(tkHtml);
    smtp.SetDocInput("<p>見積書を添付します。<img src=\"cid:logo@korvel\"></p>\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    int16_t number = 0;
    smtp.SetDocInFileName(largeFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number), 0) << testing::PrintToString(shown);
    smtp.SetDocInFileName(pdfFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number, "application/pdf"), 0);
    smtp.SetDocInType(tkDocInProperty);
    smtp.SetContentType("");
    ASSERT_EQ(smtp.AttachImage(pngFile.string(), "logo@korvel"), 0);
    const int16_t status = smtp.SendMessage();
    smtp.Quit();
    ASSERT_EQ(status, 0) << testing::PrintToString(shown);

    const auto message =
        WaitForNewMessageContaining(Recipient().maildir, before, token, kLargeDeliveryWait);
    ASSERT_TRUE(message) << "no delivery of " << token;
    const auto saved = SaveAttachments(*message);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(ReadFile(*saved / "archive.bin") == large) << "the 20 MB file differs";
    EXPECT_TRUE(ReadFile(*saved / "見積書.pdf") == pdf) << "the Japanese-named file differs";
    EXPECT_TRUE(ReadFile(*saved / "logo.png") == png) << "the image differs";
    EXPECT_EQ(MailParse(*message, "subject"), "添付ファイルのテスト");
    EXPECT_EQ(MailParse(*message, "attachments.0.content_id"), "<logo@korvel>");
    EXPECT_EQ(MailParse(*message, "attachments.2.content_type"), "application/pdf");
    EXPECT_EQ(MailParse(*message, "text.0"),
              "<p>見積書を添付します。<img src=\"cid:logo@korvel\"></p>\n");
}

TEST_F(AttachDelivery, TextAndQuotedPrintablePartsDecodeToTheirContent) {
    const std::string notes = "一行目\r\n.\r\n三行目\r\n";
    const std::string binary = RandomBytes(5000, 3) + "\r\n.\r\n" + RandomBytes(100, 5);
    const fs::path notesFile = WriteFile("notes.txt", Platform::Utf8ToCp932(notes));
    const fs::path binaryFile = WriteFile("raw.xyzzy", binary);
    smtp.SetSubject("text parts");
    smtp.SetDocInput("body\r\n");
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    int16_t number = 0;
    smtp.SetDocInFileName(notesFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number), 0);
    smtp.SetDocInFileName(binaryFile.string());
    ASSERT_EQ(smtp.SendMultiMessage(number, std::nullopt, "quoted-printable"), 0);
    smtp.SetDocInType(tkDocInProperty);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token);
    ASSERT_TRUE(message);
    const auto saved = SaveAttachments(*message);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(ReadFile(*saved / "raw.xyzzy") == binary);
    EXPECT_EQ(MailParse(*message, "attachments.0.filename"), "notes.txt");
    EXPECT_EQ(MailParse(*message, "parts.2.params.charset"), "ISO-2022-JP");
    // The text part carries ISO-2022-JP with CR LF line ends and its "." line
    // whole, and keeps its own last line end: the CR LF before the next
    // delimiter belongs to the delimiter, so the sender writes one more.
    EXPECT_EQ(ReadFile(*saved / "notes.txt"),
              "\x1b$B0l9TL\\\x1b(B\r\n.\r\n\x1b$B;09TL\\\x1b(B\r\n");
}

TEST_F(AttachDelivery, SendMailDeliversARecordWithItsAttachments) {
    const std::string data = RandomBytes(100000, 9);
    const fs::path file = WriteFile("資料.dat", data);
    auto mail = std::make_shared<Mail>();
    mail->SetFrom(MailServers::User(0).address);
    mail->SetTo(std::vector<std::string>{Recipient().address});
    mail->SetSubject("Mail の送信");
    mail->SetBody("本文です。\r\n");
    auto entry = std::make_shared<Attachment>();
    entry->SetFileName(file.string());
    mail->Attachments() = std::vector<std::shared_ptr<Attachment>>{entry};
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.SendMail(mail), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token);
    ASSERT_TRUE(message);
    EXPECT_EQ(MailParse(*message, "subject"), "Mail の送信");
    EXPECT_EQ(MailParse(*message, "text.0"), "本文です。\n");
    const auto saved = SaveAttachments(*message);
    ASSERT_TRUE(saved);
    EXPECT_TRUE(ReadFile(*saved / "資料.dat") == data);
}

}  // namespace
}  // namespace Korvel::Test
