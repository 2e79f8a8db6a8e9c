// Messages sent through two real servers, Postfix (delivered by Dovecot) and Python's
// aiosmtpd (strict about line length), and read back by MIME readers this library
// was not written against: Python's email with policy=default, Perl Email::MIME and
// MIME-tools, and GMime (tests/integration/tools/mimecheck.py). Each must show the
// Subject, the From name, the body and every attachment name as they were meant,
// with the attachment bytes intact (SHA-256); split messages joined by the rule of
// RFC 2046 section 5.2.2.1 keep their Subject and From.
#include <unistd.h>

#include <korvel/Mail.h>
#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

enum class Server { Postfix, Aiosmtpd };

/// Text with the blanks, digits and ASCII beside Japanese that readers used to
/// show wrongly.
const std::string kSubject =
    "会議の件 カタカナ 添付2件 Re: 見積もり (第2版) HTML資料 予定 10時から";
const std::string kFromName = "山田 太郎 (営業部)";
const std::string kLongName = "見積書_第2版_非常に長いファイル名の添付資料です.bin";

/// The SHA-256 of `file` in lower-case hexadecimal, from sha256sum (coreutils).
std::string Sha256(const fs::path& file) {
    const std::string command = "sha256sum '" + file.string() + "'";
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
    std::array<char, 65> digest{};
    if (pipe == nullptr || std::fread(digest.data(), 1, 64, pipe) != 64) {
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return "sha256sum failed";
    }
    pclose(pipe);
    return digest.data();
}

class ReadersDelivery : public testing::TestWithParam<Server> {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        static std::atomic<int> counter{0};
        token = "korvel-readers-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        m_dir = fs::temp_directory_path() / token;
        fs::create_directories(m_dir);
        if (GetParam() == Server::Aiosmtpd) {
            ASSERT_NE(MailServers::AiosmtpdPort(), 0)
                << "the env file names no aiosmtpd: restart scripts/mail-servers.sh";
            smtp.SetRemotePort(static_cast<int16_t>(MailServers::AiosmtpdPort()));
            m_folder = MailServers::AiosmtpdDir();
        } else {
            smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
            m_folder = Recipient().maildir;
        }
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetReceiveTimeOut(60000);
        smtp.SetSendTimeOut(60000);
        smtp.SetConnectTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetFromName(kFromName);
        smtp.SetTo(std::vector<std::string>{"佐藤 花子 <" + Recipient().address + ">"});
        smtp.SetSubject(kSubject);
        smtp.SetHeader("X-Korvel-Test: " + token);
        before = SnapshotMaildir(m_folder);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    static const MailUser& Recipient() { return MailServers::User(1); }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    int16_t Attach(const fs::path& file, Smtp::OptionalString type = std::nullopt) {
        smtp.SetDocInType(tkDocInFileName);
        smtp.SetDocInFileName(file.string());
        int16_t number = 0;
        const int16_t status = smtp.SendMultiMessage(number, std::move(type));
        smtp.SetDocInType(tkDocInProperty);
        return status;
    }

    /// The messages of this test that arrived in the server's folder (new/ and
    /// cur/), waiting until there are `count` (0: as many as the "total=" of the
    /// first fragment says).
    std::vector<std::string> Arrived(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            std::vector<std::string> found;
            for (const char* sub : {"new", "cur"}) {
                std::error_code ec;
                for (const auto& entry : fs::directory_iterator(fs::path(m_folder) / sub, ec)) {
                    const std::string name = entry.path().filename().string();
                    if (before.count(name.substr(0, name.find(':'))) != 0 ||
                        entry.path().extension() == ".json") {
                        continue;
                    }
                    const std::string bytes = ReadFile(entry.path());
                    if (bytes.find(token) != std::string::npos) {
                        found.push_back(bytes);
                    }
                }
            }
            size_t wanted = count;
            if (wanted == 0 && !found.empty()) {
                const size_t at = found[0].find("total=");
                wanted = at == std::string::npos ? 1 : std::stoul(found[0].substr(at + 6));
            }
            if ((wanted > 0 && found.size() >= wanted) ||
                std::chrono::steady_clock::now() > deadline) {
                return found;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    /// The expected reading: Subject, From and the given texts and attachments.
    static std::string Expected(const std::string& texts, const std::string& attachments) {
        return "{\"subject\": " + JsonString(kSubject) +
               ", \"from_name\": " + JsonString(kFromName) +
               ", \"from_address\": " + JsonString(MailServers::User(0).address) +
               ", \"texts\": [" + texts + "], \"attachments\": [" + attachments + "]}";
    }

    Smtp smtp;
    std::vector<std::string> shown;
    std::string token;
    fs::path m_dir;
    std::string m_folder;
    MaildirSnapshot before;
};

TEST_P(ReadersDelivery, EveryReaderShowsSubjectNameBodyAndAttachmentsAsMeant) {
    // A UTF-8 body file (the host's text files are UTF-8) with a line longer than
    // aiosmtpd's 1000-octet limit, which goes out in lines of 998.
    const std::string longLine(2500, 'x');
    const fs::path body = WriteFile("body.txt", "本文です。\r\n" + longLine + "\r\n最後の行\r\n");
    const std::string binary = RandomBytes(100000, 0x4b6f7276);
    const fs::path binaryFile = WriteFile(kLongName, binary);
    const fs::path textFile = WriteFile("メモ.txt", "メモの本文\r\n二行目\r\n");
    smtp.SetContentDescription("添付資料");
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    ASSERT_EQ(Attach(binaryFile), 0) << testing::PrintToString(shown);
    ASSERT_EQ(Attach(textFile), 0) << testing::PrintToString(shown);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(body.string());
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const std::vector<std::string> messages = Arrived(1);
    ASSERT_EQ(messages.size(), 1U);
    const std::string text = "本文です。\n" + longLine.substr(0, 998) + "\n" +
                             longLine.substr(998, 998) + "\n" + longLine.substr(1996) +
                             "\n最後の行\n";
    const std::string expected =
        Expected(JsonString(text), "{\"filename\": " + JsonString(kLongName) +
                                       ", \"sha256\": " + JsonString(Sha256(binaryFile)) + "}, " +
                                       "{\"filename\": " + JsonString("メモ.txt") +
                                       ", \"text\": " + JsonString("メモの本文\n二行目\n") + "}");
    EXPECT_EQ(CheckWithMimeReaders(expected, messages), "");
    for (const std::string& line : [&] {
             std::vector<std::string> lines;
             std::istringstream in(messages[0]);
             for (std::string l; std::getline(in, l);) {
                 lines.push_back(l);
             }
             return lines;
         }()) {
        ASSERT_LE(line.size(), 999U) << "no line of more than 998 bytes before its CR LF";
    }
    if (GetParam() == Server::Aiosmtpd) {
        // aiosmtpd also keeps the envelope it was given.
        bool envelopeFound = false;
        for (const auto& entry : fs::directory_iterator(fs::path(m_folder) / "new")) {
            if (entry.path().extension() == ".json" &&
                before.count(entry.path().filename().string()) == 0) {
                const std::string json = ReadFile(entry.path());
                envelopeFound =
                    envelopeFound || json.find(Recipient().address) != std::string::npos;
            }
        }
        EXPECT_TRUE(envelopeFound);
    }
}

TEST_P(ReadersDelivery, ASplitMessageJoinedByTheRfcRuleKeepsSubjectAndFrom) {
    std::string body;
    for (int i = 0; body.size() < 110000; ++i) {
        body += "分割される本文の" + std::to_string(i) + "行目です。\r\n";
    }
    const std::string binary = RandomBytes(30000, 99);
    const fs::path binaryFile = WriteFile("資料.bin", binary);
    smtp.SetMessagePartial(tkMsgPartial);
    smtp.SetDocInput(body);
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    ASSERT_EQ(Attach(binaryFile), 0) << testing::PrintToString(shown);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const std::vector<std::string> fragments = Arrived(0);
    ASSERT_GE(fragments.size(), 3U) << "about 160 kB in fragments of 48032 bytes";
    std::string text;
    for (size_t at = 0; at < body.size();) {
        const size_t end = body.find("\r\n", at);
        text += body.substr(at, end - at) + "\n";
        at = end + 2;
    }
    const std::string expected =
        Expected(JsonString(text), "{\"filename\": " + JsonString("資料.bin") +
                                       ", \"sha256\": " + JsonString(Sha256(binaryFile)) + "}");
    EXPECT_EQ(CheckWithMimeReaders(expected, fragments), "");
}

TEST_P(ReadersDelivery, SendMailGivesAnEntryWithoutTypeTheTypeOfItsExtension) {
    const fs::path pdf = WriteFile("report.pdf", "%PDF-1.4\n" + RandomBytes(2000, 5));
    const fs::path xlsx = WriteFile("表.xlsx", RandomBytes(3000, 6));
    auto mail = std::make_shared<Mail>();
    mail->SetFrom(MailServers::User(0).address);
    mail->SetTo(std::vector<std::string>{"佐藤 花子 <" + Recipient().address + ">"});
    mail->SetSubject(kSubject);
    mail->SetBody("表を添付します。\r\n");
    auto first = std::make_shared<Attachment>();
    first->SetFileName(pdf.string());
    first->SetContentType("application/pdf");
    auto second = std::make_shared<Attachment>();
    second->SetFileName(xlsx.string());
    mail->Attachments() = std::vector<std::shared_ptr<Attachment>>{first, second};
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    ASSERT_EQ(smtp.SendMail(mail), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const std::vector<std::string> messages = Arrived(1);
    ASSERT_EQ(messages.size(), 1U);
    const std::string expected = Expected(
        JsonString("表を添付します。\n"),
        "{\"filename\": \"report.pdf\", \"content_type\": \"application/pdf\", \"sha256\": " +
            JsonString(Sha256(pdf)) + "}, {\"filename\": " + JsonString("表.xlsx") +
            ", \"content_type\": "
            "\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet\", "
            "\"sha256\": " +
            JsonString(Sha256(xlsx)) + "}");
    EXPECT_EQ(CheckWithMimeReaders(expected, messages), "");
}

TEST(AiosmtpdServer, IsStrictWhereThePassingTestsNeedIt) {
    // The second server refuses what Postfix lets through, so the deliveries above
    // show that the library's lines and envelope are within the limits: a DATA
    // line of 1000 octets before its CR LF gets 500, a DSN parameter 555.
    KORVEL_REQUIRE_MAIL_SERVERS();
    ASSERT_NE(MailServers::AiosmtpdPort(), 0);
    const std::string script =
        "import smtplib, sys\n"
        "s = smtplib.SMTP(sys.argv[1], int(sys.argv[2]), timeout=20)\n"
        "s.ehlo('client.example.test')\n"
        "print(s.mail('a@example.test', ['RET=HDRS'])[0])\n"
        "s.rset()\n"
        "s.mail('a@example.test'); s.rcpt('b@example.test')\n"
        "print(s.data(b'Subject: x\\r\\n\\r\\n' + b'x' * 1000 + b'\\r\\n')[0])\n";
    const std::string command = "python3 -c \"$(cat <<'PY'\n" + script + "PY\n)\" " +
                                MailServers::SmtpHost() + " " +
                                std::to_string(MailServers::AiosmtpdPort()) + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
    ASSERT_NE(pipe, nullptr);
    std::string output;
    std::array<char, 256> chunk{};
    for (size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
        output.append(chunk.data(), n);
    }
    pclose(pipe);
    EXPECT_EQ(output, "555\n500\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, ReadersDelivery,
                         testing::Values(Server::Postfix, Server::Aiosmtpd),
                         [](const testing::TestParamInfo<Server>& info) {
                             return info.param == Server::Postfix ? "Postfix" : "Aiosmtpd";
                         });

}  // namespace
}  // namespace Korvel::Test
