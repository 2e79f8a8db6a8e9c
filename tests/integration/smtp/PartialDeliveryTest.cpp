// A message sent in message/partial fragments through the real Postfix and
// Dovecot: `total` messages arrive, all with one id, and their contents joined in
// number order form the original message, which an independent MIME parser
// (Python's email package, mailparse.py) reads back with its text and attachment.
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

using std::chrono::milliseconds;

/// The bytes 0, 7, 14, ... (mod 256) with a seed, every byte value.
std::string BinaryBytes(size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7 + seed) & 0xFF);
    }
    return bytes;
}

/// Waits until `count` new messages holding `needle` are in `maildir`.
std::vector<std::string> WaitForFragments(const std::string& maildir, const MaildirSnapshot& before,
                                          const std::string& needle, size_t count) {
    const auto deadline = std::chrono::steady_clock::now() + kDeliveryWait;
    std::vector<std::string> found;
    while (std::chrono::steady_clock::now() < deadline) {
        found.clear();
        if (const auto messages = WaitForNewMessages(maildir, before, 1, milliseconds(200))) {
            for (const std::string& message : *messages) {
                if (message.find(needle) != std::string::npos) {
                    found.push_back(message);
                }
            }
        }
        if (found.size() >= count) {
            break;
        }
        std::this_thread::sleep_for(milliseconds(100));
    }
    return found;
}

class PartialDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        static std::atomic<int> counter{0};
        token = "korvel-partial-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(30000);
        smtp.SetSendTimeOut(30000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(MailServers::User(0).address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        smtp.SetHeader("X-Korvel-Test: " + token);
        smtp.SetMessagePartial(tkMsgPartial);
        before = SnapshotMaildir(Recipient().maildir);
    }
    void TearDown() override { SetMessageBoxHandler({}); }

    static const MailUser& Recipient() { return MailServers::User(3); }

    Smtp smtp;
    std::vector<std::string> shown;
    std::string token;
    MaildirSnapshot before;
};

TEST_F(PartialDelivery, FragmentsJoinedInNumberOrderFormTheMessage) {
    std::string body;
    for (int i = 0; i < 2500; ++i) {
        body += "第" + std::to_string(i) + "行：分割送信のテストです。\r\n";
        if (i % 100 == 0) {
            body += ".\r\n";
        }
    }
    const std::string attachment = BinaryBytes(90000, 3);
    const std::string path = testing::TempDir() + token + ".bin";
    {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(attachment.data(), 1, attachment.size(), file);
        std::fclose(file);
    }
    smtp.SetSubject("分割");
    smtp.SetDocInput(body);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(path);
    int16_t number = 0;
    ASSERT_EQ(smtp.SendMultiMessage(number), 0);
    smtp.SetDocInType(tkDocInProperty);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    std::remove(path.c_str());

    // The first fragment to arrive says how many there are.
    const std::vector<std::string> first = WaitForFragments(Recipient().maildir, before, token, 1);
    ASSERT_FALSE(first.empty()) << "no fragment of " << token;
    const std::regex partial(R"(message/partial; number=(\d+); total=(\d+);\r\n (id="[^"]+"))");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(first[0], match, partial)) << first[0].substr(0, 2000);
    const size_t total = std::stoul(match[2]);
    const std::string id = match[3];
    EXPECT_GT(total, 3U);

    const std::vector<std::string> fragments =
        WaitForFragments(Recipient().maildir, before, token, total);
    ASSERT_EQ(fragments.size(), total) << "every announced fragment arrives";
    std::map<size_t, std::string> byNumber;
    for (const std::string& fragment : fragments) {
        ASSERT_TRUE(std::regex_search(fragment, match, partial));
        EXPECT_EQ(std::stoul(match[2]), total);
        EXPECT_EQ(match[3], id);
        const std::string content = fragment.substr(fragment.find("\r\n\r\n") + 4);
        byNumber.emplace(std::stoul(match[1]), content);
        EXPECT_EQ(MailParse(fragment, "subject"),
                  "分割 [" + match[1].str() + "/" + std::to_string(total) + "]");
    }
    ASSERT_EQ(byNumber.size(), total);
    EXPECT_EQ(byNumber.begin()->first, 1U);
    EXPECT_EQ(byNumber.rbegin()->first, total);
    std::string joined;
    for (const auto& [n, content] : byNumber) {
        joined += content;
    }

    // The joined message: the enclosed header, the text, the attachment.
    EXPECT_EQ(MailParse(joined, "mime_version"), "1.0");
    EXPECT_EQ(MailParse(joined, "content_type"), "multipart/mixed");
    std::string decoded = body;
    for (size_t at = 0; (at = decoded.find("\r\n", at)) != std::string::npos;) {
        decoded.replace(at, 2, "\n");
        ++at;
    }
    EXPECT_TRUE(MailParse(joined, "text.0") == decoded) << "the body text differs";
    EXPECT_EQ(MailParse(joined, "attachments.0.size"), std::to_string(attachment.size()));
    EXPECT_EQ(MailParse(joined, "defects"), "[]");
}

TEST_F(PartialDelivery, AMessageWithoutPartsStillJoinsIntoAReadableMessage) {
    std::string body;
    for (int i = 0; i < 1500; ++i) {
        body += "line " + std::to_string(i) + " of a long plain message\r\n";
    }
    smtp.SetSubject("plain split");
    smtp.SetDocInput(body);
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();

    const std::vector<std::string> fragments =
        WaitForFragments(Recipient().maildir, before, token, 2);
    ASSERT_EQ(fragments.size(), 2U);
    const std::regex partial(R"(message/partial; number=(\d+); total=2;)");
    std::map<size_t, std::string> byNumber;
    std::smatch match;
    for (const std::string& fragment : fragments) {
        ASSERT_TRUE(std::regex_search(fragment, match, partial));
        byNumber.emplace(std::stoul(match[1]), fragment.substr(fragment.find("\r\n\r\n") + 4));
    }
    const std::string joined = byNumber[1] + byNumber[2];
    EXPECT_EQ(MailParse(joined, "content_type"), "text/plain");
    EXPECT_EQ(MailParse(joined, "content_type_params.charset"), "US-ASCII");
    EXPECT_EQ(joined.substr(joined.find("\r\n\r\n") + 4), body);
}

}  // namespace
}  // namespace Korvel::Test
