// The real Postfix and Dovecot that scripts/mail-servers.sh runs on loopback, as the
// integration tests see them: ports, users and Maildirs read from the env file that
// "mail-servers.sh start" writes, plus functions that wait for delivered mail.
//
// Usage:
//
//     TEST(SmtpIntegration, Sends) {
//         KORVEL_REQUIRE_MAIL_SERVERS();
//         const MailUser& taro = MailServers::User(0);
//         MaildirSnapshot before = SnapshotMaildir(taro.maildir);
//         ... send to taro.address through MailServers::SmtpHost():SmtpPort() ...
//         std::optional<std::string> mail = WaitForNewMessage(taro.maildir, before);
//         ASSERT_TRUE(mail);
//     }
//
// The env file is found, in this order, at $KORVEL_MAIL_ENV, at $KORVEL_MAIL_STATE/env,
// and at .state/mail-servers/env in the source tree. Without it the servers count as
// not configured and KORVEL_REQUIRE_MAIL_SERVERS() skips the test, unless the
// environment variable KORVEL_REQUIRE_MAIL_SERVERS is set (not "0"), which makes it a
// failure. An env file whose SMTP port does not answer is always a failure: the
// servers were started and have died since.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace Korvel::Test {

// How long the Maildir functions wait for a delivery by default. Delivery takes tens of
// milliseconds; the bound is generous for slow, loaded machines.
inline constexpr std::chrono::milliseconds kDeliveryWait{20000};

// One test account. The passwords are stored in plaintext on the server, so every
// mechanism (USER/PASS, APOP, AUTH PLAIN, LOGIN, CRAM-MD5, IMAP LOGIN) works.
struct MailUser {
    std::string name;      // login name, e.g. "taro"
    std::string password;  // e.g. "taro-pass"
    std::string address;   // e.g. "taro@example.test"
    std::string maildir;   // the Maildir that Dovecot serves for this user
};

// The TLS side of the servers: a test CA made at every start, the certificate that
// Postfix and Dovecot present (for Hostname() and 127.0.0.1, not "localhost"), and
// the ports that begin with TLS or offer no STARTTLS.
struct TlsServers {
    std::string caFile;    // PEM of the test CA
    std::string certFile;  // the servers' certificate and key (for a local TLS sink)
    std::string keyFile;
    std::uint16_t smtpNoStartTlsPort = 0;  // SMTP without STARTTLS in its EHLO reply
    std::uint16_t smtpsPort = 0;           // SMTP with implicit TLS (AUTH offered)
    std::uint16_t smtpsExpiredPort = 0;    // SMTPS whose certificate expired in 2020
    std::uint16_t smtpsOtherNamePort = 0;  // SMTPS whose certificate is for other.<domain>
    std::uint16_t pop3sPort = 0;
    std::uint16_t imapsPort = 0;
};

class MailServers {
  public:
    // True when the env file was read, holds every entry the accessors need, and the
    // SMTP port accepts a connection. Evaluated once per process.
    static bool Available();
    // True when the env file exists but is incomplete, or its servers do not answer.
    static bool Broken();
    // True when KORVEL_REQUIRE_MAIL_SERVERS is set to anything but "" or "0".
    static bool Required();
    // Why Available() is false, as one line for skip and failure messages.
    static std::string Problem();
    // The env file that was (or would have been) read.
    static std::string EnvFile();

    // The entry `key` of the env file; "" when absent.
    static std::string Value(std::string_view key);

    static const std::string& SmtpHost();
    static std::uint16_t SmtpPort();           // AUTH offered, not required
    static std::uint16_t SmtpSubmitPort();     // AUTH required: RCPT without it gets 530
    static std::uint16_t SmtpMultilinePort();  // greeting "220-..." then, 1 s later, "220 ..."
    static std::uint64_t SmtpMaxSize();        // the SIZE that EHLO announces
    static const std::string& Pop3Host();
    static std::uint16_t Pop3Port();
    static const std::string& ImapHost();
    static std::uint16_t ImapPort();
    static const std::string& Domain();    // "example.test"
    static const std::string& Hostname();  // "mail.example.test", in banners and headers
    // The second SMTP server (Python's aiosmtpd, strict about line length and DSN):
    // its port, and the folder whose new/ holds every message it accepted as
    // <name>.eml (the bytes received) beside <name>.json (its envelope). 0 and ""
    // when the env file names none.
    static std::uint16_t AiosmtpdPort();
    static std::string AiosmtpdDir();
    static const TlsServers& Tls();

    // The ordinary test users (taro, hanako, jiro, kyoko). User(3), kyoko, has a
    // password with a blank, a double quote and a backslash in it.
    static std::size_t UserCount();
    // User `index` (0-based); aborts the test program on a bad index.
    static const MailUser& User(std::size_t index);
    // The user that receives mail for every address outside the test domain and the
    // delivery reports addressed to such senders.
    static const MailUser& Sink();
};

// The message files of a Maildir (new/ and cur/), each named by its unique part, the
// file name before ":" (Dovecot renames a file when it moves it to cur/).
using MaildirSnapshot = std::set<std::string>;

MaildirSnapshot SnapshotMaildir(const std::string& maildir);

// Waits until a message that is not in `before` appears in `maildir` and returns its
// bytes (CR LF line ends, the delivery header fields first); nullopt after `limit`.
std::optional<std::string> WaitForNewMessage(const std::string& maildir,
                                             const MaildirSnapshot& before,
                                             std::chrono::milliseconds limit = kDeliveryWait);

// Like WaitForNewMessage, but only a new message whose bytes contain `needle` counts, so
// that tests sharing an account (ctest -j) each find their own message by a unique token.
std::optional<std::string> WaitForNewMessageContaining(
    const std::string& maildir, const MaildirSnapshot& before, std::string_view needle,
    std::chrono::milliseconds limit = kDeliveryWait);

// Waits until at least `count` messages that are not in `before` have arrived and
// returns every new one found, in delivery order; nullopt when fewer arrived in `limit`.
std::optional<std::vector<std::string>> WaitForNewMessages(
    const std::string& maildir, const MaildirSnapshot& before, std::size_t count,
    std::chrono::milliseconds limit = kDeliveryWait);

// Deletes every message file of `maildir` (new/, cur/ and tmp/). Dovecot notices at the
// next access, though a file removed within the second of its last look can stay
// listed (the POP3 tests empty a maildrop with EmptyMaildropThroughPop3 instead).
// Returns false when a file could not be deleted.
bool ClearMaildir(const std::string& maildir);

// The message as the client submitted it: `delivered` without the header fields that
// delivery puts in front (Return-Path, Delivered-To, and the Received fields of Dovecot
// and Postfix). Postfix removes the dot-stuffing, so this is the DATA content unstuffed.
std::string SubmittedMessage(std::string_view delivered);

// The path of tests/integration/tools/mailparse.py in the source tree.
std::string MailParseScript();

// Runs mailparse.py (python3 from PATH) over `message` and returns its output: the whole
// JSON object, or with a `key` ("subject", "attachments.0.sha256", ...) just that value.
// nullopt when the script fails or the key is missing; the reason goes to stderr.
std::optional<std::string> MailParse(std::string_view message, std::string_view key = {});

// Reads `messages` with several independent MIME readers (Python's email with
// policy=default, Perl Email::MIME and MIME-tools, GMime: mimecheck.py) and compares
// what each shows with `expectedJson` ({"subject", "from_name", "from_address",
// "texts", "attachments": [{"filename", "sha256" | "text"}]}). One message is read as
// it is; several are fragments, joined first by the rule of RFC 2046 section
// 5.2.2.1. "" when every reader agrees, else one line per difference.
std::string CheckWithMimeReaders(const std::string& expectedJson,
                                 const std::vector<std::string>& messages);

// `text` as a JSON string literal (quotes and escapes; UTF-8 passes as it is).
std::string JsonString(std::string_view text);

}  // namespace Korvel::Test

// Skips the current test, with the reason, when the mail servers are not configured;
// fails it instead when they are broken or required. For a test body or SetUp().
#define KORVEL_REQUIRE_MAIL_SERVERS()                               \
    do {                                                            \
        if (!::Korvel::Test::MailServers::Available()) {            \
            if (::Korvel::Test::MailServers::Broken() ||            \
                ::Korvel::Test::MailServers::Required()) {          \
                FAIL() << ::Korvel::Test::MailServers::Problem();   \
            }                                                       \
            GTEST_SKIP() << ::Korvel::Test::MailServers::Problem(); \
        }                                                           \
    } while (false)
