// IMAP security against scripted servers: STARTTLS not offered or refused, bytes
// slipped in after the OK to STARTTLS, and a handshake the server breaks off or
// never answers. LOGIN never goes out in any of them.
#include <korvel/Imap4.h>
#include <korvel/Platform.h>

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/ScriptedServer.h"

namespace Korvel::Test {
namespace {

// The first command of a connection carries the tag tk2.
constexpr const char* kGreetingAndCapability =
    "S: * OK IMAP4rev1 ready\n"
    "C: tk2 CAPABILITY\n";
constexpr const char* kOffersStartTls =
    "S: * CAPABILITY IMAP4rev1 starttls LOGINDISABLED\n"
    "S: tk2 OK done\n"
    "C: tk3 STARTTLS\n";

class Imap4TlsTest : public testing::Test {
  protected:
    Imap4TlsTest() {
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        imap.SetRemoteHost(ScriptedServer::host());
        imap.SetReceiveTimeOut(5000);
        imap.SetSecurity(tkSecurityStartTls);
        imap.SetUserID("taro");
        imap.SetPassword("secret");
    }
    ~Imap4TlsTest() override { SetMessageBoxHandler({}); }

    void ExpectRefused(const ScriptedServer& server, int16_t status, const char* prefix) {
        imap.SetRemotePort(static_cast<int16_t>(server.port()));
        EXPECT_EQ(imap.Connect(), status);
        EXPECT_FALSE(imap.IsConnected());
        ASSERT_EQ(shown.size(), 1U);
        EXPECT_EQ(shown[0].substr(0, shown[0].find(' ')), prefix);
    }

    Imap4 imap;
    std::vector<std::string> shown;
};

struct ImapRefusalCase {
    const char* label;
    std::string dialogue;  // after the greeting
    int16_t status;
    const char* prefix;
};

void PrintTo(const ImapRefusalCase& c, std::ostream* os) {
    *os << c.label;
}

const ImapRefusalCase kImapRefusals[] = {
    {"not_listed", "S: * CAPABILITY IMAP4rev1 XSTARTTLS AUTH=PLAIN\nS: tk2 OK done\n", 2104,
     "IM104"},
    {"capability_refused", "S: tk2 BAD what\n", 2104, "IM104"},
    {"starttls_refused", std::string(kOffersStartTls) + "S: tk3 NO not now\n", 2105, "IM105"},
};

class Imap4StartTlsRefusal : public Imap4TlsTest,
                             public ::testing::WithParamInterface<ImapRefusalCase> {};

TEST_P(Imap4StartTlsRefusal, FailsConnectAndSendsNoLogin) {
    const ImapRefusalCase& c = GetParam();
    ScriptedServer server{Dialogue(kGreetingAndCapability + c.dialogue).Close()};
    ExpectRefused(server, c.status, c.prefix);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Imap4StartTlsRefusal, ::testing::ValuesIn(kImapRefusals),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(Imap4TlsTest, BytesAfterTheStartTlsCompletionAreRefused) {
    ScriptedServer server{Dialogue(std::string(kGreetingAndCapability) + kOffersStartTls)
                              .Send("tk3 OK begin TLS\r\n* OK forged\r\n")};
    ExpectRefused(server, 2106, "IM106");
    EXPECT_EQ(imap.LastErrorText(), "the server sent 13 bytes before the TLS handshake");
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

class Imap4BrokenHandshake : public Imap4TlsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(Imap4BrokenHandshake, Gives2101) {
    const bool answered = GetParam();
    Script script =
        Dialogue(std::string(kGreetingAndCapability) + kOffersStartTls + "S: tk3 OK begin TLS\n");
    if (answered) {
        script.CaptureTlsRecord("hello").Close();
    } else {
        script.Silent();
    }
    ScriptedServer server{std::move(script)};
    imap.SetReceiveTimeOut(answered ? 5000 : 500);
    ExpectRefused(server, 2101, "IM101");
    EXPECT_EQ(imap.LastSockError(), -1);
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
}

INSTANTIATE_TEST_SUITE_P(Imap4, Imap4BrokenHandshake, ::testing::Bool(), [](const auto& info) {
    return std::string(info.param ? "closed_after_client_hello" : "never_answered");
});

}  // namespace
}  // namespace Korvel::Test
