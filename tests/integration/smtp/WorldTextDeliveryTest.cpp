// Text that ISO-2022-JP cannot carry, sent through Postfix (delivered by Dovecot)
// and read back by the MIME readers of tests/integration/tools/mimecheck.py:
// subject, display name, body, a text attachment and file names in UTF-8, with
// Japanese text beside them; and an address with UTF-8 in it, which Postfix takes
// with SMTPUTF8 (RFC 6531) and delivers with the address raw in the header.
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

class WorldTextDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        static std::atomic<int> counter{0};
        token = "korvel-world-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        m_dir = fs::temp_directory_path() / token;
        fs::create_directories(m_dir);
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(60000);
        smtp.SetSendTimeOut(60000);
        smtp.SetConnectTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetHeader("X-Korvel-Test: " + token);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    fs::path WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    int16_t Attach(const fs::path& file, Smtp::OptionalString encoding = std::nullopt) {
        smtp.SetDocInType(tkDocInFileName);
        smtp.SetDocInFileName(file.string());
        int16_t number = 0;
        const int16_t status = smtp.SendMultiMessage(number, std::nullopt, std::move(encoding));
        smtp.SetDocInType(tkDocInProperty);
        return status;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    std::string token;
    fs::path m_dir;
};

struct WorldCase {
    const char* label;
    ContentTransferEncodingValues encoding;
    OutgoingCharsetValues setting;
};

class WorldTextReaders : public WorldTextDelivery, public testing::WithParamInterface<WorldCase> {};

TEST_P(WorldTextReaders, ReadBackExactlyBesideJapanese) {
    const MailUser& to = MailServers::User(1);
    const std::string subject = "Café déjà vu 😀 会議 ①㈱ Ελληνικά";
    const std::string fromName = "Renée Ñoño 😀";
    const std::string body = "Grüße 😀 한국어\r\nΚαλημέρα\r\n中文 繁體\r\n会議は十時からです。\r\n";
    const std::string attachedText = "Привет 👨‍👩‍👧 🇯🇵\r\nשלום\r\n";
    const std::string binary = RandomBytes(5000, 0x55544638);
    const fs::path textFile = WriteFile("Ünïcødé 😀 メモ.txt", attachedText);
    const fs::path binaryFile = WriteFile("données € 資料.bin", binary);
    smtp.SetContentTransferEncoding(GetParam().encoding);
    smtp.SetOutgoingCharset(GetParam().setting);
    smtp.SetSubject(subject);
    smtp.SetFromName(fromName);
    smtp.SetTo(std::vector<std::string>{"Zoë <" + to.address + ">"});
    smtp.SetDocInput(body);
    const MaildirSnapshot before = SnapshotMaildir(to.maildir);
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    ASSERT_EQ(Attach(textFile), 0) << testing::PrintToString(shown);
    // The binary file in Base64 always: the text's transfer encoding is the test.
    ASSERT_EQ(Attach(binaryFile, "base64"), 0) << testing::PrintToString(shown);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const auto message = WaitForNewMessageContaining(to.maildir, before, token);
    ASSERT_TRUE(message.has_value());
    const std::string sha = [&] {
        // The reader's digest of the bytes the file holds.
        const fs::path copy = WriteFile("digest.bin", binary);
        const std::string command = "sha256sum '" + copy.string() + "'";
        FILE* pipe = popen(command.c_str(), "r");  // NOLINT(cert-env33-c): fixed test command
        std::string digest(64, '\0');
        const size_t got = pipe != nullptr ? std::fread(digest.data(), 1, 64, pipe) : 0;
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return got == 64 ? digest : std::string("sha256sum failed");
    }();
    const std::string expected =
        "{\"subject\": " + JsonString(subject) + ", \"from_name\": " + JsonString(fromName) +
        ", \"from_address\": " + JsonString(MailServers::User(0).address) + ", \"texts\": [" +
        JsonString(body) +
        "], \"attachments\": [{\"filename\": " + JsonString(textFile.filename().string()) +
        ", \"text\": " + JsonString(attachedText) +
        "}, {\"filename\": " + JsonString(binaryFile.filename().string()) +
        ", \"sha256\": " + JsonString(sha) + "}]}";
    EXPECT_EQ(CheckWithMimeReaders(expected, {*message}), "");
    // Nothing of it went out as 8-bit text: the server's SMTPUTF8 was not needed.
    const std::string submitted = SubmittedMessage(*message);
    for (const char c : submitted) {
        ASSERT_LT(static_cast<unsigned char>(c), 0x80) << submitted;
    }
}

INSTANTIATE_TEST_SUITE_P(Encodings, WorldTextReaders,
                         testing::Values(WorldCase{"Base64", tkCTEBase64, tkCharsetAuto},
                                         WorldCase{"QuotedPrintable", tkCTEQP, tkCharsetAuto},
                                         WorldCase{"Utf8Always", tkCTEBase64, tkCharsetUtf8}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WorldTextDelivery, Utf8AddressIsTakenWithSmtpUtf8AndDeliveredRaw) {
    // scripts/mail-servers.sh hands mail for utf8.example to the sink mailbox
    // through Postfix's own delivery agent (Dovecot's LMTP offers no SMTPUTF8).
    const MailUser& sink = MailServers::Sink();
    const std::string address = "ünal.çelik@utf8.example";
    smtp.SetTo(std::vector<std::string>{"Ünal Çelik <" + address + ">"});
    smtp.SetSubject("SMTPUTF8 😀");
    smtp.SetDocInput("Grüße");
    smtp.SetTraceOption(tkTraceToFile);
    const fs::path trace = m_dir / "trace.log";
    smtp.SetTraceFileName(trace.string());
    const MaildirSnapshot before = SnapshotMaildir(sink.maildir);
    ASSERT_EQ(smtp.Connect(), 0) << testing::PrintToString(shown);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    const auto message = WaitForNewMessageContaining(sink.maildir, before, token);
    ASSERT_TRUE(message.has_value());
    // (virtual(8) writes LF line ends.)
    EXPECT_NE(message->find("\nTo: =?UTF-8?B?w5xuYWwgw4dlbGlr?= <" + address + ">"),
              std::string::npos)
        << *message;
    EXPECT_NE(ReadFile(trace).find("MAIL FROM:<" + MailServers::User(0).address + "> SMTPUTF8"),
              std::string::npos);
    const std::string expected =
        "{\"subject\": " + JsonString("SMTPUTF8 😀") + ", \"texts\": [" + JsonString("Grüße") + "]}";
    EXPECT_EQ(CheckWithMimeReaders(expected, {*message}), "");
}

}  // namespace
}  // namespace Korvel::Test
