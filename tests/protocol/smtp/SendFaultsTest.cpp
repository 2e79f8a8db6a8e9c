// Sending against hostile servers and careless hosts: a write that fails inside
// DATA, refusals by any 4xx or 5xx code, DSN parameters only for a server that
// lists DSN, addresses that would carry ESMTP parameters, replies that never end,
// FIFOs as body or attachment files, file names CP932 cannot hold, and host
// values too long for engine text.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/HostString.h"
#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

using std::chrono::milliseconds;
using SteadyClock = std::chrono::steady_clock;

const std::string kMailRcptData =
    "C: MAIL FROM:<taro@example.test>\nS: 250 ok\nC: RCPT TO:<hanako@example.test>\n"
    "S: 250 ok\nC: DATA\nS: 354 go\n";

/// What the client sent after the DATA command on the first connection.
std::string SentAfterData(const ScriptedServer& server) {
    const std::string all = server.received(0);
    const size_t data = all.find("DATA\r\n");
    return data == std::string::npos ? std::string() : all.substr(data + 6);
}

// ---- A write that fails inside DATA -------------------------------------------

// The server stops reading in the middle of the message: the client's write
// times out. Nothing more may follow (a "." would end the cut message and the
// server would deliver it; "RSET" would become message text): the client closes
// the connection, so the server discards the incomplete message.
TEST_F(SendTest, AWriteThatTimesOutInsideDataSendsNothingMoreAndCloses) {
    constexpr int32_t kSendTimeOut = 1000;
    // Far more than the socket buffers of a loopback connection hold while the
    // server does not read (a few MiB).
    std::string body;
    for (int line = 0; body.size() < 12U * 1024 * 1024; ++line) {
        body += "line " + std::to_string(line) + " of a long message\r\n";
    }
    smtp.SetDocInput(body);
    smtp.SetSendTimeOut(kSendTimeOut);
    // The server reads again only after the client has given up, and then takes
    // whatever reached it until the client closes.
    ScriptedServer server{
        Dialogue(kHeloOpening + kMailRcptData).Wait(milliseconds(kSendTimeOut * 2)).Silent()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    const auto start = SteadyClock::now();
    EXPECT_EQ(smtp.SendMessage(), 112);
    const auto elapsed = SteadyClock::now() - start;
    EXPECT_EQ(smtp.LastSockError(), -1);
    EXPECT_FALSE(smtp.IsConnected()) << "the session is closed; the host connects again";
    // About one SendTimeOut (and the composing of 12 MB): no further writes wait out
    // time-outs of their own and no reply to a "." is awaited, which took the
    // receive time-out (5 s) on top.
    EXPECT_LT(elapsed, milliseconds(kSendTimeOut * 2 + 2000));
    server.Finish();

    std::string whole =
        "To: hanako@example.test\r\nFrom: taro@example.test\r\n\r\n" + body + ".\r\n";
    const std::string sent = SentAfterData(server);
    ASSERT_FALSE(sent.empty());
    EXPECT_LT(sent.size(), whole.size() - 3) << "the message was cut";
    EXPECT_EQ(whole.compare(0, sent.size(), sent), 0)
        << "what reached the server is a prefix of the message and nothing after it";
    EXPECT_EQ(sent.find("\r\n.\r\n"), std::string::npos);
    EXPECT_EQ(sent.find("RSET"), std::string::npos);
}

TEST_F(SendTest, AfterAWriteFailedInsideDataTheHostCanConnectAndSendAgain) {
    smtp.SetDocInput(std::string(4 * 1024 * 1024, 'x'));
    ScriptedServer server{std::vector<Script>{
        Dialogue(kHeloOpening + kMailRcptData).ResetWhileReceiving(), AcceptedMessage()}};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 112);
    EXPECT_FALSE(smtp.IsConnected());
    smtp.SetDocInput("Hello");
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
}

// ---- Every 4xx and 5xx reply is a refusal -------------------------------------

struct RefusalCodeCase {
    const char* label;
    std::string dialogue;  // after the HELO exchange, up to the RSET
    int16_t status;
    std::string shown;  // the message prefix shown
};

class RefusalCode : public SendTest, public testing::WithParamInterface<RefusalCodeCase> {};

TEST_P(RefusalCode, FailsItsStepWithTheStepsNumber) {
    const RefusalCodeCase& c = GetParam();
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(c.dialogue)
                              .Dialogue("C: RSET\nS: 250 ok\nC: QUIT\nS: 221 bye\n")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{c.shown}));
}

const std::string kMail = "C: MAIL FROM:<taro@example.test>\nS: 250 ok\n";

INSTANTIATE_TEST_SUITE_P(
    Codes, RefusalCode,
    testing::Values(
        RefusalCodeCase{"Mail530",
                        "C: MAIL FROM:<taro@example.test>\nS: 530 5.7.0 Must issue an AUTH "
                        "command first\n",
                        175, "ME554"},
        RefusalCodeCase{"Mail555", "C: MAIL FROM:<taro@example.test>\nS: 555 5.5.4 what\n", 175,
                        "ME550"},
        RefusalCodeCase{"Mail421", "C: MAIL FROM:<taro@example.test>\nS: 421 closing\n", 175,
                        "ME421"},
        RefusalCodeCase{"Rcpt555", kMail + "C: RCPT TO:<hanako@example.test>\nS: 555 no\n", 176,
                        "ME550"},
        RefusalCodeCase{"Rcpt471", kMail + "C: RCPT TO:<hanako@example.test>\nS: 471 later\n", 176,
                        "ME451"},
        RefusalCodeCase{"Rcpt505", kMail + "C: RCPT TO:<hanako@example.test>\nS: 505 odd\n", 176,
                        "ME500"},
        RefusalCodeCase{"Rcpt425", kMail + "C: RCPT TO:<hanako@example.test>\nS: 425 odd\n", 176,
                        "ME421"},
        RefusalCodeCase{"Rcpt551", kMail + "C: RCPT TO:<hanako@example.test>\nS: 551 moved\n", 176,
                        "ME551"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendTest, ARecipientRefusedWithAnyCodeIsNeverSkipped) {
    smtp.SetTo(std::vector<std::string>{"hanako@example.test", "jiro@example.test"});
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kMail +
                                        "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<jiro@example.test>\nS: 471 greylisted\n"
                                        "C: RSET\nS: 250 ok\nC: QUIT\nS: 221 bye\n")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 176);
    EXPECT_EQ(server.received(0).find("DATA"), std::string::npos) << "no message goes out";
}

TEST_F(SendTest, AGreetingExchangeRefusedWithAnyCodeIs174) {
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: HELO client.example\n"
                                   "S: 521 5.3.2 no mail here\nC: RSET\nS: 250 ok\n"
                                   "C: QUIT\nS: 221 bye\n")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 174);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME554"}));
}

// ---- DSN parameters only for a server that lists DSN --------------------------

struct DsnCase {
    const char* label;
    std::string ehloReply;  // the server's lines
    bool listed;
};

class DsnOffer : public SendTest, public testing::WithParamInterface<DsnCase> {};

TEST_P(DsnOffer, DecidesWhetherNotifyRetAndEnvidGoOut) {
    const DsnCase& c = GetParam();
    smtp.SetDeliveryStatusNotify(tkNotifyFail);
    smtp.SetEnvelopeID("QQ314159");
    const std::string mail = c.listed ? "C: MAIL FROM:<taro@example.test> RET=HDRS ENVID=QQ314159\n"
                                      : "C: MAIL FROM:<taro@example.test>\n";
    const std::string rcpt = c.listed ? "C: RCPT TO:<hanako@example.test> NOTIFY=FAILURE\n"
                                      : "C: RCPT TO:<hanako@example.test>\n";
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: EHLO client.example\n" + c.ehloReply +
                                   mail + "S: 250 ok\n" + rcpt + "S: 250 ok\nC: DATA\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, DsnOffer,
    testing::Values(DsnCase{"NotListed", "S: 250-mail.example\nS: 250 8BITMIME\n", false},
                    DsnCase{"OneLine", "S: 250 mail.example\n", false},
                    DsnCase{"Listed", "S: 250-mail.example\nS: 250 DSN\n", true},
                    DsnCase{"ListedFirst", "S: 250-mail.example\nS: 250-DSN\nS: 250 HELP\n", true},
                    DsnCase{"LowerCase", "S: 250-mail.example\nS: 250 dsn\n", true},
                    DsnCase{"LongerKeyword", "S: 250-mail.example\nS: 250 DSNX\n", false},
                    DsnCase{"NotTheKeyword", "S: 250-mail.example\nS: 250 X-FOO DSN\n", false}),
    [](const auto& info) { return std::string(info.param.label); });

// ---- Addresses that would carry parameters ------------------------------------

// The addresses that would carry parameters are refused with the other
// preconditions (SendTransactionTest.cpp); a display name is taken apart first.
using List = std::vector<std::string>;

TEST_F(SendTest, ANamedRecipientIsTakenApartBeforeItsAddressIsJudged) {
    smtp.SetTo(List{"\"Hanako Yamada\" <hanako@example.test>"});
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

// ---- FIFOs as body or attachment files -----------------------------------------

/// A FIFO in the temporary folder that nobody writes to; removed at the end.
class Fifo {
  public:
    Fifo() : m_path(testing::TempDir() + std::to_string(::getpid()) + "-korvel-fifo") {
        std::remove(m_path.c_str());
        EXPECT_EQ(::mkfifo(m_path.c_str(), 0600), 0);
    }
    ~Fifo() { std::remove(m_path.c_str()); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

TEST_F(SendTest, AFifoAsBodyFileIsRefusedWith151AtOnce) {
    Fifo fifo;
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(fifo.path());
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), 151);
    EXPECT_EQ(shown, (std::vector<std::string>{kText151}));
}

TEST_F(SendTest, AFifoAsAttachmentOrImageIsRefusedWith151AtOnce) {
    Fifo fifo;
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(fifo.path());
    int16_t number = 0;
    EXPECT_EQ(smtp.SendMultiMessage(number, std::nullopt, std::nullopt), 151);
    EXPECT_EQ(smtp.AttachImage(fifo.path(), "img1"), 151);
    EXPECT_EQ(shown, (std::vector<std::string>{kText151, kText151}));
    EXPECT_EQ(smtp.Quit(), 0);
}

// ---- File names CP932 cannot hold ------------------------------------------------

/// A folder with "café.txt" and, as a decoy, "caf?.txt" (the name's CP932 form
/// read back), each holding its own text; removed at the end.
class CafeFiles {
  public:
    CafeFiles() {
        char folder[] = "/tmp/korvel-cafe-XXXXXX";
        EXPECT_NE(::mkdtemp(folder), nullptr);
        m_folder = folder;
        std::ofstream(real(), std::ios::binary) << "the real file\r\n";
        std::ofstream(decoy(), std::ios::binary) << "a different file\r\n";
    }
    ~CafeFiles() {
        std::remove(real().c_str());
        std::remove(decoy().c_str());
        ::rmdir(m_folder.c_str());
    }
    CafeFiles(const CafeFiles&) = delete;
    CafeFiles& operator=(const CafeFiles&) = delete;
    std::string real() const { return m_folder + "/caf\xC3\xA9.txt"; }
    std::string decoy() const { return m_folder + "/caf?.txt"; }
    void RemoveDecoy() const { std::remove(decoy().c_str()); }

  private:
    std::string m_folder;
};

TEST_F(SendTest, ABodyFileWhoseNameCp932CannotHoldIsTheHostsFile) {
    CafeFiles files;
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(files.real());
    ScriptedServer withDecoy{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(withDecoy), 0);
    if (withDecoy.Finish()) {
        EXPECT_EQ(BodyOf(withDecoy.capture("data")), "the real file\r\n");
    }
    files.RemoveDecoy();
    ScriptedServer alone{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(alone), 0) << "no 152 for a file that exists";
}

TEST_F(SendTest, AnAttachmentWhoseNameCp932CannotHoldIsTheHostsFileNamedInUtf8) {
    CafeFiles files;
    ScriptedServer server{AcceptedMessage()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(files.real());
    int16_t number = 0;
    ASSERT_EQ(smtp.SendMultiMessage(number, "application/octet-stream", "base64"), 0);
    ASSERT_EQ(smtp.AttachImage(files.real(), "img1"), 0);
    smtp.SetDocInType(tkDocInProperty);
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    if (!server.Finish()) {
        return;
    }
    const std::string data = server.capture("data");
    // Base64 of "the real file\r\n"; the name goes out whole, in UTF-8.
    EXPECT_NE(data.find("dGhlIHJlYWwgZmlsZQ0K"), std::string::npos) << data;
    EXPECT_EQ(data.find("YSBkaWZmZXJlbnQgZmlsZQ0K"), std::string::npos) << data;
    EXPECT_NE(data.find(" name=\"=?UTF-8?B?Y2Fmw6kudHh0?=\";\r\n name*=UTF-8''caf%C3%A9.txt\r\n"),
              std::string::npos)
        << data;
}

// ---- Host values too long for engine text ------------------------------------------
// The limit is 2 GiB; the tests lower it, so that no test needs gigabytes.

constexpr size_t kLimit = 64;

class TooLong : public SendTest {
  protected:
    TooLong() { HostString::SetMaxEngineTextLengthForTesting(kLimit); }
    ~TooLong() override { HostString::SetMaxEngineTextLengthForTesting(0); }
};

TEST(EngineTextLimit, IsTwoGibibytesLessOne) {
    EXPECT_TRUE(HostString::FitsEngineText(0x7FFFFFFF));
    EXPECT_FALSE(HostString::FitsEngineText(0x80000000ULL));
    EXPECT_FALSE(HostString::FitsEngineText(0x80000000ULL + 200));
    EXPECT_FALSE(HostString::FitsEngineText(0x100000000ULL + 144));
}

struct TooLongCase {
    const char* label;
    std::function<void(Smtp&, const std::string&)> set;
};

class TooLongValue : public TooLong, public testing::WithParamInterface<TooLongCase> {};

TEST_P(TooLongValue, IsRefusedWith200AndNothingOfItIsSent) {
    GetParam().set(smtp, std::string(kLimit + 1, 'b'));
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), 200);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME200"}));
}

INSTANTIATE_TEST_SUITE_P(
    Properties, TooLongValue,
    testing::Values(TooLongCase{"DocInput",
                                [](Smtp& s, const std::string& v) { s.SetDocInput(v); }},
                    TooLongCase{"Subject", [](Smtp& s, const std::string& v) { s.SetSubject(v); }},
                    TooLongCase{"ToItem", [](Smtp& s, const std::string& v) { s.SetTo(List{v}); }},
                    // Each item fits; the joined list does not.
                    TooLongCase{"ToJoined",
                                [](Smtp& s, const std::string& v) {
                                    s.SetTo(List{v.substr(0, kLimit / 2), v.substr(0, kLimit / 2)});
                                }}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(TooLong, AValueThatFitsAgainEndsTheRefusal) {
    smtp.SetDocInput(std::string(kLimit + 1, 'b'));
    smtp.SetDocInput("Hello");
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(TooLong, PartsRefuseTooLongValuesAndArguments) {
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    int16_t number = 0;
    EXPECT_EQ(smtp.SendMultiMessage(number, std::string(kLimit + 1, 't'), std::nullopt), 200);
    EXPECT_EQ(smtp.AttachImage("x.png", std::string(kLimit + 1, 'c')), 200);
    smtp.SetDocInput(std::string(kLimit + 1, 'b'));
    EXPECT_EQ(smtp.SendMultiMessage(number, std::nullopt, std::nullopt), 200);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME200", "ME200", "ME200"}));
    EXPECT_EQ(smtp.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
