// Proves the loopback Postfix and Dovecot of scripts/mail-servers.sh with plain sockets,
// before any library code talks to them: the greetings, the EHLO extensions the SMTP
// engine relies on (AUTH PLAIN LOGIN CRAM-MD5, DSN, SIZE), and one message travelling
// SMTP -> Maildir -> POP3.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <ostream>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kReplyWait{10000};
constexpr std::uint64_t kFiftyMiB = 50ULL * 1024 * 1024;

// A line-oriented TCP client with bounded waits, enough to speak to the servers by hand.
class LineClient {
  public:
    LineClient(const std::string& host, std::uint16_t port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
            return;
        }
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        if (fd_ >= 0 &&
            connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~LineClient() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    LineClient(const LineClient&) = delete;
    LineClient& operator=(const LineClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool Send(std::string_view bytes) {
        while (!bytes.empty()) {
            const ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    bool SendLine(std::string_view line) { return Send(std::string(line) + "\r\n"); }

    // The next line without its CR LF; nullopt on end of stream or after kReplyWait.
    std::optional<std::string> ReadLine() {
        const auto deadline = std::chrono::steady_clock::now() + kReplyWait;
        while (true) {
            if (const std::size_t lf = buffer_.find('\n'); lf != std::string::npos) {
                std::string line = buffer_.substr(0, lf);
                buffer_.erase(0, lf + 1);
                if (!line.empty() && line.back() == '\r') {
                    line.pop_back();
                }
                return line;
            }
            const auto left = std::chrono::duration_cast<milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd entry{fd_, POLLIN, 0};
            if (left.count() <= 0 || poll(&entry, 1, static_cast<int>(left.count())) != 1) {
                return std::nullopt;
            }
            std::array<char, 4096> chunk{};
            const ssize_t n = recv(fd_, chunk.data(), chunk.size(), 0);
            if (n <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk.data(), static_cast<std::size_t>(n));
        }
    }

    // An SMTP reply: every line up to the one whose fourth byte is not "-".
    std::vector<std::string> ReadReply() {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = ReadLine()) {
            lines.push_back(*line);
            if (line->size() < 4 || (*line)[3] != '-') {
                break;
            }
        }
        return lines;
    }

    // Sends `command` and returns the reply's code (0 for no reply or a malformed one).
    int Command(std::string_view command) {
        if (!SendLine(command)) {
            return 0;
        }
        return ReplyCode(ReadReply());
    }

    static int ReplyCode(const std::vector<std::string>& reply) {
        if (reply.empty() || reply.back().size() < 3) {
            return 0;
        }
        return std::stoi(reply.back().substr(0, 3));
    }

  private:
    int fd_ = -1;
    std::string buffer_;
};

std::string Base64(std::string_view bytes) {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = (static_cast<unsigned char>(bytes[i]) << 16U) |
                           (static_cast<unsigned char>(bytes[i + 1]) << 8U) |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += kAlphabet[(v >> 6U) & 63U];
        out += kAlphabet[v & 63U];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16U;
        if (rest == 2) {
            v |= static_cast<unsigned char>(bytes[i + 1]) << 8U;
        }
        out += kAlphabet[(v >> 18U) & 63U];
        out += kAlphabet[(v >> 12U) & 63U];
        out += rest == 2 ? kAlphabet[(v >> 6U) & 63U] : '=';
        out += '=';
    }
    return out;
}

// The keyword lines of an EHLO reply ("250-AUTH PLAIN" -> "AUTH PLAIN").
std::vector<std::string> Extensions(const std::vector<std::string>& reply) {
    std::vector<std::string> keywords;
    for (std::size_t i = 1; i < reply.size(); ++i) {
        keywords.push_back(reply[i].substr(4));
    }
    return keywords;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

class ServersSmokeTest : public ::testing::Test {
  protected:
    void SetUp() override { KORVEL_REQUIRE_MAIL_SERVERS(); }
};

TEST_F(ServersSmokeTest, SmtpGreetsAndAnnouncesAuthDsnAndSize) {
    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpPort());
    ASSERT_TRUE(smtp.connected());
    const std::vector<std::string> greeting = smtp.ReadReply();
    ASSERT_EQ(greeting.size(), 1U);
    EXPECT_EQ(greeting[0], "220 " + MailServers::Hostname() + " ESMTP Postfix");

    ASSERT_TRUE(smtp.SendLine("EHLO client.korvel.test"));
    const std::vector<std::string> reply = smtp.ReadReply();
    ASSERT_EQ(LineClient::ReplyCode(reply), 250);
    std::optional<std::vector<std::string>> auth;
    std::optional<std::uint64_t> size;
    bool dsn = false;
    for (const std::string& extension : Extensions(reply)) {
        std::vector<std::string> words = Words(extension);
        if (words.empty()) {
            continue;
        }
        if (words[0] == "AUTH") {
            auth.emplace(words.begin() + 1, words.end());
        } else if (words[0] == "SIZE" && words.size() == 2) {
            size = std::stoull(words[1]);
        } else if (words[0] == "DSN") {
            dsn = true;
        }
    }
    ASSERT_TRUE(auth) << "no AUTH line in the EHLO reply";
    for (const char* mechanism : {"PLAIN", "LOGIN", "CRAM-MD5"}) {
        EXPECT_NE(std::find(auth->begin(), auth->end(), mechanism), auth->end()) << mechanism;
    }
    EXPECT_TRUE(dsn);
    ASSERT_TRUE(size);
    EXPECT_GE(*size, kFiftyMiB);
    EXPECT_EQ(*size, MailServers::SmtpMaxSize());
    EXPECT_EQ(smtp.Command("QUIT"), 221);
}

TEST_F(ServersSmokeTest, MultilinePortGreetsWithTwoLines) {
    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpMultilinePort());
    ASSERT_TRUE(smtp.connected());
    const std::vector<std::string> greeting = smtp.ReadReply();
    ASSERT_EQ(greeting.size(), 2U);
    EXPECT_EQ(greeting[0].substr(0, 4), "220-");
    EXPECT_EQ(greeting[1].substr(0, 4), "220 ");
    EXPECT_EQ(smtp.Command("QUIT"), 221);
}

TEST_F(ServersSmokeTest, SubmitPortRefusesRecipientsWithoutAuth) {
    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpSubmitPort());
    ASSERT_TRUE(smtp.connected());
    ASSERT_EQ(LineClient::ReplyCode(smtp.ReadReply()), 220);
    ASSERT_EQ(smtp.Command("EHLO client.korvel.test"), 250);
    ASSERT_EQ(smtp.Command("MAIL FROM:<" + MailServers::User(1).address + ">"), 250);
    EXPECT_EQ(smtp.Command("RCPT TO:<" + MailServers::User(0).address + ">"), 530);
    EXPECT_EQ(smtp.Command("QUIT"), 221);
}

TEST_F(ServersSmokeTest, Pop3GreetsWithApopTimestamp) {
    LineClient pop3(MailServers::Pop3Host(), MailServers::Pop3Port());
    ASSERT_TRUE(pop3.connected());
    const std::optional<std::string> greeting = pop3.ReadLine();
    ASSERT_TRUE(greeting);
    EXPECT_TRUE(std::regex_match(*greeting, std::regex(R"(\+OK .*<[^<>]+@[^<>]+>)"))) << *greeting;
    ASSERT_TRUE(pop3.SendLine("QUIT"));
    const std::optional<std::string> bye = pop3.ReadLine();
    ASSERT_TRUE(bye);
    EXPECT_EQ(bye->substr(0, 3), "+OK");
}

TEST_F(ServersSmokeTest, ImapGreetsWithCapabilities) {
    LineClient imap(MailServers::ImapHost(), MailServers::ImapPort());
    ASSERT_TRUE(imap.connected());
    const std::optional<std::string> greeting = imap.ReadLine();
    ASSERT_TRUE(greeting);
    EXPECT_EQ(greeting->substr(0, 5), "* OK ");
    for (const char* capability : {"IMAP4rev1", "AUTH=PLAIN", "AUTH=CRAM-MD5"}) {
        EXPECT_NE(greeting->find(capability), std::string::npos) << capability;
    }
    EXPECT_EQ(greeting->find("LOGINDISABLED"), std::string::npos);
    ASSERT_TRUE(imap.SendLine("tk1 LOGOUT"));
    std::optional<std::string> line;
    while ((line = imap.ReadLine()) && line->substr(0, 4) != "tk1 ") {
    }
    ASSERT_TRUE(line);
    EXPECT_EQ(line->substr(0, 7), "tk1 OK ");
}

// Logs in to POP3 as `user` and returns the STAT reply.
std::optional<std::string> Pop3Stat(const MailUser& user) {
    LineClient pop3(MailServers::Pop3Host(), MailServers::Pop3Port());
    std::optional<std::string> greeting = pop3.ReadLine();
    if (!greeting || greeting->substr(0, 3) != "+OK") {
        return std::nullopt;
    }
    for (const std::string& command : {"USER " + user.name, "PASS " + user.password}) {
        std::optional<std::string> reply;
        if (!pop3.SendLine(command) || !(reply = pop3.ReadLine()) || reply->substr(0, 3) != "+OK") {
            return std::nullopt;
        }
    }
    std::optional<std::string> stat;
    if (!pop3.SendLine("STAT") || !(stat = pop3.ReadLine())) {
        return std::nullopt;
    }
    pop3.SendLine("QUIT");
    pop3.ReadLine();
    return stat;
}

std::string UniqueSubject(std::string_view label) {
    return "smoke " + std::string(label) + " " +
           std::to_string(std::chrono::system_clock::now().time_since_epoch().count());
}

// Sends `message` (CR LF lines, not dot-stuffed) in a session that has had its EHLO,
// then QUIT.
void Submit(LineClient& smtp, const std::string& from, const std::string& to,
            const std::string& message) {
    ASSERT_EQ(smtp.Command("MAIL FROM:<" + from + ">"), 250);
    ASSERT_EQ(smtp.Command("RCPT TO:<" + to + "> NOTIFY=NEVER"), 250);
    ASSERT_EQ(smtp.Command("DATA"), 354);
    std::string stuffed;
    for (std::size_t start = 0; start < message.size();) {
        const std::size_t end = message.find("\r\n", start);
        const std::size_t next = end == std::string::npos ? message.size() : end + 2;
        if (message[start] == '.') {
            stuffed += '.';
        }
        stuffed.append(message, start, next - start);
        start = next;
    }
    ASSERT_TRUE(smtp.Send(stuffed));
    ASSERT_EQ(smtp.Command("."), 250);
    EXPECT_EQ(smtp.Command("QUIT"), 221);
}

enum class Auth { Plain, Login };

struct DeliveryCase {
    const char* label;
    Auth auth;
    std::size_t sender;     // index of the authenticating user
    std::size_t recipient;  // index of the receiving user
};

void PrintTo(const DeliveryCase& c, std::ostream* os) {
    *os << c.label;
}

class ServersDeliveryTest : public ServersSmokeTest,
                            public ::testing::WithParamInterface<DeliveryCase> {};

// Sends one message with AUTH through plain socket SMTP, then finds it byte for byte in
// the recipient's Maildir and counted by POP3 STAT.
TEST_P(ServersDeliveryTest, AuthenticatedMessageArrivesInMaildirAndPop3) {
    const DeliveryCase& c = GetParam();
    const MailUser& sender = MailServers::User(c.sender);
    const MailUser& recipient = MailServers::User(c.recipient);
    const MaildirSnapshot before = SnapshotMaildir(recipient.maildir);

    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpPort());
    ASSERT_TRUE(smtp.connected());
    ASSERT_EQ(LineClient::ReplyCode(smtp.ReadReply()), 220);
    ASSERT_EQ(smtp.Command("EHLO client.korvel.test"), 250);
    if (c.auth == Auth::Plain) {
        const std::string credentials = std::string(1, '\0') + sender.name + '\0' + sender.password;
        ASSERT_EQ(smtp.Command("AUTH PLAIN " + Base64(credentials)), 235);
    } else {
        ASSERT_EQ(smtp.Command("AUTH LOGIN"), 334);
        ASSERT_EQ(smtp.Command(Base64(sender.name)), 334);
        ASSERT_EQ(smtp.Command(Base64(sender.password)), 235);
    }
    const std::string subject = UniqueSubject(c.label);
    // The line starting with "." goes out dot-stuffed; Postfix stores it unstuffed.
    const std::string message = "From: " + sender.address + "\r\nTo: " + recipient.address +
                                "\r\nSubject: " + subject +
                                "\r\n\r\nfirst line\r\n.a line that starts with a dot\r\n";
    ASSERT_NO_FATAL_FAILURE(Submit(smtp, sender.address, recipient.address, message));

    const std::optional<std::string> delivered =
        WaitForNewMessageContaining(recipient.maildir, before, subject);
    ASSERT_TRUE(delivered) << "nothing arrived in " << recipient.maildir;
    EXPECT_EQ(SubmittedMessage(*delivered), message);
    EXPECT_EQ(delivered->rfind("Return-Path: <" + sender.address + ">\r\n", 0), 0U);

    const std::optional<std::string> stat = Pop3Stat(recipient);
    ASSERT_TRUE(stat) << "POP3 login as " << recipient.name << " failed";
    std::smatch match;
    ASSERT_TRUE(std::regex_match(*stat, match, std::regex(R"(\+OK (\d+) (\d+))"))) << *stat;
    EXPECT_GE(std::stoul(match[1].str()), before.size() + 1);
}

INSTANTIATE_TEST_SUITE_P(
    Accounts, ServersDeliveryTest,
    ::testing::Values(DeliveryCase{"plain", Auth::Plain, 1, 0},
                      DeliveryCase{"login", Auth::Login, 0, 2},
                      // a password with a blank, a double quote and a backslash
                      DeliveryCase{"plain_quoted_password", Auth::Plain, 3, 1}),
    [](const ::testing::TestParamInfo<DeliveryCase>& info) { return info.param.label; });

// A MIME message with ISO-2022-JP encoded words and a Base64 attachment, sent without
// AUTH from loopback, comes back decoded through mailparse.py.
TEST_F(ServersSmokeTest, DeliveredMimeMessageParses) {
    const MailUser& sender = MailServers::User(0);
    const MailUser& recipient = MailServers::User(2);
    const MaildirSnapshot before = SnapshotMaildir(recipient.maildir);
    const std::string token = UniqueSubject("mime");
    // "日本語の件名", "山田太郎", "本文です" and "添付" in ISO-2022-JP.
    const std::string message =
        "From: =?ISO-2022-JP?B?GyRCOzNFREJATzobKEI=?= <" + sender.address + ">\r\n" +
        "To: " + recipient.address + "\r\n" +
        "Subject: =?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?= " + token + "\r\n" +
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
        "--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
        "Content-Transfer-Encoding: 7bit\r\n\r\n\x1b$BK\\J8$G$9\x1b(B\r\n"
        "--b1\r\nContent-Type: application/octet-stream\r\n"
        "Content-Disposition: attachment; filename=\"=?ISO-2022-JP?B?GyRCRTpJVRsoQg==?=.bin\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nAAECAwQFBgc=\r\n"
        "--b1--\r\n";

    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpPort());
    ASSERT_TRUE(smtp.connected());
    ASSERT_EQ(LineClient::ReplyCode(smtp.ReadReply()), 220);
    ASSERT_EQ(smtp.Command("EHLO client.korvel.test"), 250);
    ASSERT_NO_FATAL_FAILURE(Submit(smtp, sender.address, recipient.address, message));

    const std::optional<std::string> delivered =
        WaitForNewMessageContaining(recipient.maildir, before, token);
    ASSERT_TRUE(delivered) << "nothing arrived in " << recipient.maildir;
    EXPECT_EQ(MailParse(*delivered, "subject"), "日本語の件名 " + token);
    EXPECT_EQ(MailParse(*delivered, "from.name"), "山田太郎");
    EXPECT_EQ(MailParse(*delivered, "from.address"), sender.address);
    EXPECT_EQ(MailParse(*delivered, "text.0"), "本文です");
    EXPECT_EQ(MailParse(*delivered, "attachments.0.filename"), "添付.bin");
    // SHA-256 of the bytes 00 01 02 ... 07.
    EXPECT_EQ(MailParse(*delivered, "attachments.0.sha256"),
              "8a851ff82ee7048ad09ec3847f1ddf44944104d2cbd17ef4e3db22c6785a0d45");
    EXPECT_EQ(MailParse(*delivered, "attachments.1"), std::nullopt);
}

TEST_F(ServersSmokeTest, WrongPasswordIsRefused) {
    LineClient smtp(MailServers::SmtpHost(), MailServers::SmtpPort());
    ASSERT_TRUE(smtp.connected());
    ASSERT_EQ(LineClient::ReplyCode(smtp.ReadReply()), 220);
    ASSERT_EQ(smtp.Command("EHLO client.korvel.test"), 250);
    const MailUser& user = MailServers::User(0);
    const std::string credentials =
        std::string(1, '\0') + user.name + '\0' + "not-" + user.password;
    EXPECT_EQ(smtp.Command("AUTH PLAIN " + Base64(credentials)), 535);
    EXPECT_EQ(smtp.Command("QUIT"), 221);
}

TEST(MaildirHelpers, SubmittedMessageRemovesOnlyTheDeliveryFields) {
    const std::string client =
        "Received: from the client's own relay\r\n\tcontinued\r\n"
        "Subject: s\r\n\r\nbody\r\n";
    const std::string delivered =
        "Return-Path: <a@b>\r\nDelivered-To: taro@example.test\r\n"
        "Received: from mail.example.test\r\n\tby mail.example.test with LMTP\r\n"
        "Received: from [127.0.0.1] (unknown [127.0.0.1])\r\n\tby mail.example.test (Postfix)\r\n" +
        client;
    EXPECT_EQ(SubmittedMessage(delivered), client);
    EXPECT_EQ(SubmittedMessage("Subject: s\r\n\r\nbody\r\n"), "Subject: s\r\n\r\nbody\r\n");
}

}  // namespace
}  // namespace Korvel::Test
