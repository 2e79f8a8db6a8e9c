// Messages sent with Smtp.SendMessage through the real Postfix of
// scripts/mail-servers.sh, delivered by Dovecot into the Maildir and read back by
// an independent MIME parser (Python's email package, mailparse.py): each AUTH
// mechanism, DSN parameters, Japanese subject, display name and body, half-width
// katakana with and without widening, an HTML body, a body file, two messages in
// one session; a 530 refusal, refused addresses and FIFOs, and files whose names
// CP932 cannot hold.
#include <sys/stat.h>
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

const std::string kSubject = "会議の件について";
const std::string kFromName = "山田太郎";
const std::string kBody = "明日の会議は十時からです。\r\n資料をお持ちください。\r\n";
const std::string kBodyDecoded = "明日の会議は十時からです。\n資料をお持ちください。\n";

class SendDelivery : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpPort()));
        smtp.SetReceiveTimeOut(10000);
        smtp.SetSendTimeOut(10000);
        smtp.SetConnectTimeOut(10000);
        smtp.SetDomainAddress("client.example.test");
        smtp.SetFrom(Sender().address);
        smtp.SetTo(std::vector<std::string>{Recipient().address});
        smtp.SetFromName(kFromName);
        smtp.SetDocInput(kBody);
        // These sessions run without TLS, where PLAIN and LOGIN must be allowed.
        smtp.SetAllowClearTextAuth(true);
        before = SnapshotMaildir(Recipient().maildir);
    }
    void TearDown() override { SetMessageBoxHandler({}); }

    static const MailUser& Sender() { return MailServers::User(0); }
    static const MailUser& Recipient() { return MailServers::User(1); }

    /// A text no other message of this run holds, put into a header line so that
    /// the delivered message can be found among those of parallel tests.
    std::string MarkMessage() {
        static std::atomic<int> counter{0};
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        token = std::string("korvel-") + info->name() + "-" + std::to_string(::getpid()) + "-" +
                std::to_string(counter++);
        for (char& c : token) {
            c = (std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-') ? c : '-';
        }
        smtp.SetHeader("X-Korvel-Test: " + token);
        return token;
    }

    /// Connects, sends one message, quits; the delivered message, or nothing.
    std::optional<std::string> SendAndFetch() {
        MarkMessage();
        if (smtp.Connect() != 0) {
            ADD_FAILURE() << "Connect failed";
            return std::nullopt;
        }
        const int16_t status = smtp.SendMessage();
        smtp.Quit();
        if (status != 0) {
            ADD_FAILURE() << "SendMessage returned " << status << (shown.empty() ? "" : ": ")
                          << (shown.empty() ? "" : shown.back());
            return std::nullopt;
        }
        return WaitForNewMessageContaining(Recipient().maildir, before, token);
    }

    static std::string Parsed(const std::string& message, const char* key) {
        return MailParse(message, key).value_or("<missing " + std::string(key) + ">");
    }

    void ExpectJapaneseMessage(const std::string& message, const std::string& body) {
        EXPECT_EQ(Parsed(message, "subject"), kSubject);
        EXPECT_EQ(Parsed(message, "from.name"), kFromName);
        EXPECT_EQ(Parsed(message, "from.address"), Sender().address);
        EXPECT_EQ(Parsed(message, "text.0"), body);
        EXPECT_EQ(Parsed(message, "text_parts.0.exact"), "true");
    }

    Smtp smtp;
    std::vector<std::string> shown;
    MaildirSnapshot before;
    std::string token;
};

struct MechanismCase {
    const char* label;
    SmtpAuthTypeValues type;
};

class SendWithAuth : public SendDelivery, public testing::WithParamInterface<MechanismCase> {};

// The submission port refuses RCPT TO without authentication, so a delivered
// message proves that the mechanism worked.
TEST_P(SendWithAuth, ArrivesThroughTheSubmissionPort) {
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    smtp.SetSmtpAuthType(GetParam().type);
    smtp.SetUserID(Sender().name);
    smtp.SetPassword(Sender().password);
    smtp.SetSubject(kSubject);
    const auto message = SendAndFetch();
    ASSERT_TRUE(message) << "no delivery of " << token;
    ExpectJapaneseMessage(*message, kBodyDecoded);
}

INSTANTIATE_TEST_SUITE_P(Mechanisms, SendWithAuth,
                         testing::Values(MechanismCase{"Plain", tkSmtpAuthPlain},
                                         MechanismCase{"Login", tkSmtpAuthLogin},
                                         MechanismCase{"CramMd5", tkSmtpAuthCRAMMD5}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendDelivery, PlainWithoutTlsIsRefusedBeforeAuthIsSent) {
    smtp.SetAllowClearTextAuth(false);
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    smtp.SetUserID(Sender().name);
    smtp.SetPassword(Sender().password);
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 612);
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST_F(SendDelivery, WrongPasswordIsRefusedWith194) {
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    smtp.SetSmtpAuthType(tkSmtpAuthPlain);
    smtp.SetUserID(Sender().name);
    smtp.SetPassword("not-the-password");
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 194);
    smtp.Quit();
}

TEST_F(SendDelivery, PasswordWithBlankQuoteAndBackslashAuthenticates) {
    const MailUser& kyoko = MailServers::User(3);
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    smtp.SetSmtpAuthType(tkSmtpAuthLogin);
    smtp.SetUserID(kyoko.name);
    smtp.SetPassword(kyoko.password);
    smtp.SetSubject(kSubject);
    const auto message = SendAndFetch();
    ASSERT_TRUE(message);
    ExpectJapaneseMessage(*message, kBodyDecoded);
}

TEST_F(SendDelivery, DsnParametersAreAcceptedAndASuccessNoticeComesBack) {
    smtp.SetDeliveryStatusNotify(tkNotifyBoth);
    smtp.SetNotifyType(tkNotifyFull);
    smtp.SetSubject(kSubject);
    const MaildirSnapshot senderBefore = SnapshotMaildir(Sender().maildir);
    const std::string envelopeId = "envid-" + std::to_string(::getpid());
    smtp.SetEnvelopeID(envelopeId + "+x");
    const auto message = SendAndFetch();
    ASSERT_TRUE(message);
    ExpectJapaneseMessage(*message, kBodyDecoded);
    // The success notice comes back to the sender with the envelope id (sent as
    // xtext "+2B", reported decoded) and the message's header.
    const auto notice = WaitForNewMessageContaining(Sender().maildir, senderBefore, token);
    ASSERT_TRUE(notice) << "no delivery status notification";
    EXPECT_NE(notice->find("Original-Envelope-Id: " + envelopeId + "+x\r\n"), std::string::npos)
        << *notice;
    EXPECT_NE(notice->find("Status: 2.0.0"), std::string::npos);
}

/// The message numbers ("ME554") of the texts shown.
std::vector<std::string> NumbersOf(const std::vector<std::string>& shown) {
    std::vector<std::string> numbers;
    for (const std::string& text : shown) {
        numbers.push_back(text.substr(0, text.find(' ')));
    }
    return numbers;
}

// Postfix's submission port answers RCPT TO without AUTH with "530 5.7.0": a
// refusal, though not one of the codes the message table has a text for.
TEST_F(SendDelivery, A530RefusalFromTheSubmissionPortEndsTheMessage) {
    smtp.SetRemotePort(static_cast<int16_t>(MailServers::SmtpSubmitPort()));
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 176);
    EXPECT_EQ(NumbersOf(shown), (std::vector<std::string>{"ME554"}));
    EXPECT_TRUE(smtp.IsConnected()) << "a refusal leaves the session usable";
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
}

TEST_F(SendDelivery, AddressesCarryingParametersAndFifoBodiesAreRefusedBeforeSending) {
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetTo(std::vector<std::string>{Recipient().address + "> NOTIFY=NEVER"});
    EXPECT_EQ(smtp.SendMessage(), 176);
    smtp.SetTo(std::vector<std::string>{Recipient().address});
    smtp.SetFrom(Sender().address + " RET=FULL");
    EXPECT_EQ(smtp.SendMessage(), 175);
    smtp.SetFrom(Sender().address);
    const std::string fifo = testing::TempDir() + std::to_string(::getpid()) + "-body.fifo";
    std::remove(fifo.c_str());
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(fifo);
    EXPECT_EQ(smtp.SendMessage(), 151);
    std::remove(fifo.c_str());
    EXPECT_EQ(NumbersOf(shown), (std::vector<std::string>{"ME176", "ME175", "ME151"}));
    EXPECT_EQ(smtp.Quit(), 0);
}

// "café" has no CP932 form; a "caf?" file beside it must not be what is sent.
TEST_F(SendDelivery, FilesWhoseNamesCp932CannotHoldArriveAsTheHostsFiles) {
    const std::string prefix = testing::TempDir() + std::to_string(::getpid());
    const std::string body = prefix + "-caf\xC3\xA9.txt";
    const std::string attachment = prefix + "-r\xC3\xA9sum\xC3\xA9.bin";
    const std::vector<std::string> decoys = {prefix + "-caf?.txt", prefix + "-r?sum?.bin"};
    std::ofstream(body, std::ios::binary) << "the real body\r\n";
    std::ofstream(attachment, std::ios::binary) << std::string(300, '\x7F');
    for (const std::string& decoy : decoys) {
        std::ofstream(decoy, std::ios::binary) << "a different file\r\n";
    }
    MarkMessage();
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(attachment);
    int16_t number = 0;
    EXPECT_EQ(smtp.SendMultiMessage(number, "application/octet-stream", "base64"), 0);
    smtp.SetDocInFileName(body);
    EXPECT_EQ(smtp.SendMessage(), 0) << (shown.empty() ? "" : shown.back());
    smtp.Quit();
    for (const std::string& path : {body, attachment, decoys[0], decoys[1]}) {
        std::remove(path.c_str());
    }
    const auto message = WaitForNewMessageContaining(Recipient().maildir, before, token);
    ASSERT_TRUE(message) << "no delivery of " << token;
    EXPECT_EQ(Parsed(*message, "text.0"), "the real body\n");
    EXPECT_EQ(Parsed(*message, "attachments.0.size"), "300");
}

struct KanaCase {
    const char* label;
    HankakuKanaConversionValues option;
    std::string decoded;
};

class SendKana : public SendDelivery, public testing::WithParamInterface<KanaCase> {};

TEST_P(SendKana, HalfWidthKatakanaArriveAsTheOptionSays) {
    smtp.SetCharConvOpt(GetParam().option);
    smtp.SetSubject(kSubject);
    smtp.SetDocInput("ｶﾞｲﾄﾞﾌﾞｯｸ、ﾊﾟﾝ。\r\n");
    const auto message = SendAndFetch();
    ASSERT_TRUE(message);
    EXPECT_EQ(Parsed(*message, "subject"), kSubject);
    EXPECT_EQ(Parsed(*message, "from.name"), kFromName);
    EXPECT_EQ(Parsed(*message, "text.0"), GetParam().decoded);
}

// Under tkKanaNoConv ISO-2022-JP has no half-width katakana: each byte is sent as
// a blank, and the full-width punctuation stays.
INSTANTIATE_TEST_SUITE_P(Options, SendKana,
                         testing::Values(KanaCase{"Widened", tkKanaConv, "ガイドブック、パン。\n"},
                                         KanaCase{"NotWidened", tkKanaNoConv,
                                                  std::string(9, ' ') + "、" + std::string(3, ' ') +
                                                      "。\n"}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendDelivery, HtmlBodyArrivesAsTextHtml) {
    smtp.SetBodyContentType(tkHtml);
    smtp.SetSubject(kSubject);
    smtp.SetDocInput("<html><body><p>こんにちは、<b>世界</b></p></body></html>\r\n");
    const auto message = SendAndFetch();
    ASSERT_TRUE(message);
    EXPECT_EQ(Parsed(*message, "content_type"), "text/html");
    EXPECT_EQ(Parsed(*message, "text.0"),
              "<html><body><p>こんにちは、<b>世界</b></p></body></html>\n");
    EXPECT_EQ(Parsed(*message, "subject"), kSubject);
}

TEST_F(SendDelivery, BodyFileInShiftJisArrivesDecoded) {
    const std::string path =
        testing::TempDir() + std::to_string(::getpid()) + "-korvel-delivery-body.txt";
    std::ofstream(path, std::ios::binary) << Platform::Utf8ToCp932(kBody + ".\r\n..two\r\n");
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(path);
    smtp.SetSubject(kSubject);
    const auto message = SendAndFetch();
    std::remove(path.c_str());
    ASSERT_TRUE(message);
    ExpectJapaneseMessage(*message, kBodyDecoded + ".\n..two\n");
}

TEST_F(SendDelivery, TwoMessagesInOneSessionBothArrive) {
    smtp.SetSubject(kSubject);
    const std::string first = MarkMessage();
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.SendMessage(), 0);
    const std::string second = MarkMessage();
    smtp.SetDocInput("二通目です。\r\n");
    ASSERT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    const auto one = WaitForNewMessageContaining(Recipient().maildir, before, first);
    const auto two = WaitForNewMessageContaining(Recipient().maildir, before, second);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(Parsed(*one, "text.0"), kBodyDecoded);
    EXPECT_EQ(Parsed(*two, "text.0"), "二通目です。\n");
}

TEST_F(SendDelivery, DateAndMessageIdAreValidHeaderFields) {
    smtp.SetIncludeDate(true);
    smtp.SetIncludeMessageId(true);
    smtp.SetSubject(kSubject);
    const auto message = SendAndFetch();
    ASSERT_TRUE(message);
    const std::string json = MailParse(*message).value_or("");
    EXPECT_EQ(json.find("defects\": [\""), std::string::npos) << json;
    EXPECT_NE(Parsed(*message, "date"), "null");
    EXPECT_NE(Parsed(*message, "message_id").find("client.example.test>"), std::string::npos);
}

}  // namespace
}  // namespace Korvel::Test
