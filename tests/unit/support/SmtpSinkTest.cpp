// The SMTP sink as a client sees it: replies, counted and kept messages,
// pipelined commands, bodies arriving in pieces, several clients at once.
#include "support/SmtpSink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackClient.h"

namespace Korvel::Test {
namespace {

using namespace std::chrono_literals;

// Reads one whole reply (up to its last "ddd " line) including CR LFs.
std::string ReadReply(LoopbackClient& client) {
    std::string reply;
    for (;;) {
        const std::string line = client.ReadLine();
        reply += line;
        if (line.size() < 4 || line[3] != '-') {
            return reply;
        }
    }
}

SmtpSinkOptions Keeping() {
    SmtpSinkOptions options;
    options.keepMessages = true;
    return options;
}

TEST(SmtpSink, AcceptsAMessageAndKeepsItsBodyAsSent) {
    SmtpSink sink(Keeping());
    LoopbackClient client(sink.port());
    EXPECT_EQ(ReadReply(client), "220 sink.localhost ESMTP ready\r\n");
    client.Send("EHLO me\r\n");
    EXPECT_NE(ReadReply(client).find("250 AUTH PLAIN LOGIN CRAM-MD5\r\n"), std::string::npos);
    client.Send("MAIL FROM:<a@b>\r\n");
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK\r\n");
    client.Send("RCPT TO:<c@d>\r\n");
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK\r\n");
    client.Send("DATA\r\n");
    EXPECT_EQ(ReadReply(client).substr(0, 4), "354 ");
    client.Send("Subject: hi\r\n\r\n..dot\r\n.\r\n");
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK queued\r\n");
    client.Send("QUIT\r\n");
    EXPECT_EQ(ReadReply(client), "221 2.0.0 Bye\r\n");
    EXPECT_EQ(client.ReadOnce().outcome, LoopbackClient::Outcome::EndOfStream);

    EXPECT_EQ(sink.messageCount(), 1U);
    EXPECT_EQ(sink.recipientCount(), 1U);
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"Subject: hi\r\n\r\n..dot\r\n"});
    EXPECT_EQ(sink.bodyBytes(), std::string("Subject: hi\r\n\r\n..dot\r\n").size());
}

TEST(SmtpSink, AnswersPipelinedCommandsAndEmptyBodies) {
    SmtpSink sink(Keeping());
    LoopbackClient client(sink.port());
    ReadReply(client);
    client.Send("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nRCPT TO:<e@f>\r\nDATA\r\n");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(ReadReply(client), "250 2.0.0 OK\r\n");
    }
    EXPECT_EQ(ReadReply(client).substr(0, 4), "354 ");
    client.Send(".\r\nRSET\r\n");
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK queued\r\n");
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK\r\n");
    EXPECT_EQ(sink.messages(), std::vector<std::string>{""});
    EXPECT_EQ(sink.recipientCount(), 2U);
}

TEST(SmtpSink, FindsTheTerminatorAcrossReads) {
    SmtpSink sink(Keeping());
    LoopbackClient client(sink.port());
    ReadReply(client);
    client.Send("DATA\r\n");
    ReadReply(client);
    const std::string body = "a\r\n" + std::string(300000, 'x') + "\r\n.x\r\n";
    const std::string wire = body + ".\r\n";
    for (std::size_t i = 0; i < wire.size(); i += 7001) {
        client.Send(wire.substr(i, 7001));
    }
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK queued\r\n");
    ASSERT_EQ(sink.messages().size(), 1U);
    EXPECT_EQ(sink.messages()[0], body);
}

TEST(SmtpSink, TerminatorSentOneByteAtATime) {
    SmtpSink sink(Keeping());
    LoopbackClient client(sink.port());
    ReadReply(client);
    client.Send("DATA\r\n");
    ReadReply(client);
    for (const char c : std::string("x\r\n.\r\n")) {
        client.Send(std::string(1, c));
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(ReadReply(client), "250 2.0.0 OK queued\r\n");
    EXPECT_EQ(sink.messages(), std::vector<std::string>{"x\r\n"});
}

struct AuthCase {
    const char* label;
    std::vector<std::string> clientLines;
    std::vector<std::string> replies;
};

void PrintTo(const AuthCase& c, std::ostream* out) {
    *out << c.label;
}

class SmtpSinkAuth : public testing::TestWithParam<AuthCase> {};

TEST_P(SmtpSinkAuth, AcceptsAnyCredentials) {
    SmtpSink sink;
    LoopbackClient client(sink.port());
    ReadReply(client);
    const AuthCase& c = GetParam();
    for (std::size_t i = 0; i < c.clientLines.size(); ++i) {
        client.Send(c.clientLines[i] + "\r\n");
        EXPECT_EQ(ReadReply(client), c.replies[i] + "\r\n") << "after " << c.clientLines[i];
    }
}

const AuthCase kAuthCases[] = {
    {"PlainInitial", {"AUTH PLAIN AGEAYg=="}, {"235 2.7.0 Authentication successful"}},
    {"PlainAsked", {"AUTH PLAIN", "AGEAYg=="}, {"334 ", "235 2.7.0 Authentication successful"}},
    {"Login",
     {"AUTH LOGIN", "dQ==", "cA=="},
     {"334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "235 2.7.0 Authentication successful"}},
    {"CramMd5",
     {"auth cram-md5", "dSBkaWdlc3Q="},
     {"334 PDEuMUBzaW5rLmxvY2FsaG9zdD4=", "235 2.7.0 Authentication successful"}},
    {"Cancelled", {"AUTH LOGIN", "*"}, {"334 VXNlcm5hbWU6", "501 5.7.0 Authentication cancelled"}},
    {"Unknown", {"AUTH GSSAPI"}, {"504 5.5.4 Mechanism not supported"}},
    {"NoTls", {"STARTTLS"}, {"454 4.7.0 TLS not available"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, SmtpSinkAuth, testing::ValuesIn(kAuthCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(SmtpSink, ServesSeveralClientsAtOnce) {
    SmtpSink sink;
    constexpr int kClients = 8;
    constexpr int kMessagesEach = 20;
    std::vector<std::thread> clients;
    clients.reserve(kClients);
    for (int i = 0; i < kClients; ++i) {
        clients.emplace_back([&sink] {
            LoopbackClient client(sink.port());
            ReadReply(client);
            for (int m = 0; m < kMessagesEach; ++m) {
                client.Send("MAIL FROM:<a@b>\r\nRCPT TO:<c@d>\r\nDATA\r\n");
                ReadReply(client);
                ReadReply(client);
                ReadReply(client);
                client.Send("Subject: x\r\n\r\nbody\r\n.\r\n");
                ReadReply(client);
            }
            client.Send("QUIT\r\n");
            ReadReply(client);
        });
    }
    for (std::thread& client : clients) {
        client.join();
    }
    EXPECT_TRUE(sink.WaitForMessages(kClients * kMessagesEach, 5s));
    EXPECT_EQ(sink.messageCount(), static_cast<std::size_t>(kClients * kMessagesEach));
    EXPECT_EQ(sink.connectionCount(), static_cast<std::size_t>(kClients));
}

TEST(SmtpSink, StopsWithClientsStillConnected) {
    SmtpSink sink;
    LoopbackClient client(sink.port());
    ReadReply(client);
    client.Send("DATA\r\n");
    ReadReply(client);
    client.Send("half a body");
    const auto start = std::chrono::steady_clock::now();
    sink.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    // End of stream, or a reset when the body was still unread: either way it ended.
    EXPECT_NE(client.ReadOnce().outcome, LoopbackClient::Outcome::TimedOut);
    EXPECT_FALSE(sink.WaitForMessages(1, 10ms));
}

}  // namespace
}  // namespace Korvel::Test
