// The host hooks of Smtp, Pop3 and Imap4 against scripted servers: progress
// reports that add up to the bytes on the wire, a log that holds exactly the
// trace file's entries, cancellation from another thread and from the progress
// handler (prompt, nothing more sent, a status of its own), and whether a
// session is still usable after a failure (a refusal) or gone (a reset, a
// time-out), with the server's last reply.
#include <korvel/Imap4.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/ScriptedServer.h"
#include "support/TestData.h"

namespace Korvel::Test {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// A cancelled call must return within 100 ms; the tests allow ten times that
/// for a loaded machine and print what they measured.
constexpr milliseconds kCancelBound{1000};
constexpr int32_t kGuardTimeOut = 5000;
constexpr int32_t kCancelledSockError = 10004;

const char* const kSmtpOpening = R"(
    S: 220 mail.example.test ESMTP
    C: HELO client.example.test
    S: 250 mail.example.test
    C: MAIL FROM:<taro@example.test>
    S: 250 ok
    C: RCPT TO:<hanako@example.test>
    S: 250 ok
    C: DATA
    S: 354 go ahead
)";

/// EHLO (credentials are set) to a server that offers PIPELINING and no AUTH.
const char* const kPipeliningOpening = R"(
    S: 220 mail.example.test ESMTP
    C: EHLO client.example.test
    S: 250-mail.example.test
    S: 250 PIPELINING
)";

const char* const kPop3Login = R"(
    S: +OK ready
    C: USER hanako
    S: +OK
    C: PASS secret-pass
    S: +OK logged in
    C: STAT
    S: +OK 1 1000
)";

/// `lines` numbered text lines of about 60 bytes, CR LF each.
std::string NumberedLines(int lines) {
    std::string text;
    for (int n = 0; n < lines; ++n) {
        text += "line " + std::to_string(n) + " of the message text, padded to some length\r\n";
    }
    return text;
}

void AimSmtp(Smtp& smtp, uint16_t port) {
    smtp.SetRemoteHost(ScriptedServer::host());
    smtp.SetRemotePort(static_cast<int16_t>(port));
    smtp.SetReceiveTimeOut(kGuardTimeOut);
    smtp.SetShowErrorMessage(tkErrorMessageOff);
    smtp.SetDomainAddress("client.example.test");
    smtp.SetFrom("taro@example.test");
    smtp.SetTo(std::vector<std::string>{"hanako@example.test"});
}

void AimPop3(Pop3& pop3, uint16_t port) {
    pop3.SetRemoteHost(ScriptedServer::host());
    pop3.SetRemotePort(static_cast<int16_t>(port));
    pop3.SetReceiveTimeOut(kGuardTimeOut);
    pop3.SetShowErrorMessage(tkErrorMessageOff);
    pop3.SetAuthType(tkAuthPlain);
    pop3.SetUserID("hanako");
    pop3.SetPassword("secret-pass");
    pop3.SetDocOutType(tkDocOutProperty);
}

void AimImap(Imap4& imap, uint16_t port) {
    imap.SetRemoteHost(ScriptedServer::host());
    imap.SetRemotePort(static_cast<int16_t>(port));
    imap.SetReceiveTimeOut(kGuardTimeOut);
    imap.SetShowErrorMessage(tkErrorMessageOff);
}

std::string Literal(std::string_view data) {
    return "{" + std::to_string(data.size()) + "}\r\n" + std::string(data);
}

// ---- Progress -------------------------------------------------------------------

struct ProgressRun {
    int16_t status = -1;
    /// The bytes of the transfer as the server saw them.
    uint64_t wireBytes = 0;
};

struct ProgressCase {
    const char* name;
    TransferOperation operation;
    /// What the reports must give as `expected`.
    uint64_t expected;
    /// Runs the transfer with `handler` installed.
    std::function<ProgressRun(const ProgressHandler& handler)> run;
};

const std::string kBody = NumberedLines(20000);  // about 1.2 MB

const ProgressCase kProgressCases[] = {
    {"SmtpSend", TransferOperation::Send, 0,
     [](const ProgressHandler& handler) {
         ScriptedServer server{
             Dialogue(kSmtpOpening).CaptureData("data").SendLine("250 queued").Close()};
         Smtp smtp;
         AimSmtp(smtp, server.port());
         smtp.SetDocInput(kBody);
         smtp.SetProgressHandler(handler);
         ProgressRun run;
         run.status = smtp.Connect();
         if (run.status == 0) {
             run.status = smtp.SendMessage();
         }
         server.Finish();
         // The captured lines and the final "." line.
         run.wireBytes = server.capture("data").size() + 3;
         return run;
     }},
    {"SmtpPipelinedSend", TransferOperation::Send, 0,
     [](const ProgressHandler& handler) {
         ScriptedServer server{Dialogue(kPipeliningOpening)
                                   .Expect("MAIL FROM:<taro@example.test>\r\n"
                                           "RCPT TO:<hanako@example.test>\r\nDATA\r\n")
                                   .Dialogue("S: 250 ok\nS: 250 ok\nS: 354 go ahead")
                                   .CaptureData("data")
                                   .SendLine("250 queued")
                                   .Close()};
         Smtp smtp;
         AimSmtp(smtp, server.port());
         smtp.SetUserID("taro");
         smtp.SetPassword("secret-pass");
         smtp.SetDocInput(kBody);
         smtp.SetProgressHandler(handler);
         ProgressRun run;
         run.status = smtp.Connect();
         if (run.status == 0) {
             run.status = smtp.SendMessage();
         }
         server.Finish();
         run.wireBytes = server.capture("data").size() + 3;
         return run;
     }},
    {"Pop3Retrieve", TransferOperation::Retrieve, kBody.size(),
     [](const ProgressHandler& handler) {
         const std::string data = "Subject: big\r\n\r\n" + kBody + ".\r\n";
         ScriptedServer server{Dialogue(kPop3Login)
                                   .ExpectLine("RETR 1")
                                   .SendLine("+OK " + std::to_string(kBody.size()) + " octets")
                                   .Send(data)
                                   .ExpectLine("QUIT")
                                   .SendLine("+OK bye")
                                   .Close()};
         Pop3 pop3;
         AimPop3(pop3, server.port());
         pop3.SetProgressHandler(handler);
         ProgressRun run;
         run.status = pop3.Connect();
         if (run.status == 0) {
             run.status = pop3.Authenticate();
         }
         if (run.status == 0) {
             run.status = pop3.RetrieveAsText(1);
         }
         pop3.Quit();
         server.Finish();
         run.wireBytes = data.size();
         return run;
     }},
    {"ImapFetch", TransferOperation::Fetch, kBody.size(),
     [](const ProgressHandler& handler) {
         ScriptedServer server{Dialogue("S: * OK IMAP4rev1 ready")
                                   .ExpectLine("tk2 FETCH 1 (BODY[])")
                                   .Send("* 1 FETCH (BODY[] " + Literal(kBody) + ")\r\n")
                                   .SendLine("tk2 OK done")
                                   .Close()};
         Imap4 imap;
         AimImap(imap, server.port());
         imap.SetProgressHandler(handler);
         ProgressRun run;
         run.status = imap.Connect();
         if (run.status == 0) {
             run.status = imap.FetchMail("1", "(BODY[])");
         }
         server.Finish();
         run.wireBytes = kBody.size();
         return run;
     }},
    {"ImapAppend", TransferOperation::Append, kBody.size(),
     [](const ProgressHandler& handler) {
         ScriptedServer server{
             Dialogue("S: * OK IMAP4rev1 ready")
                 .ExpectLine("tk2 APPEND INBOX {" + std::to_string(kBody.size()) + "}")
                 .SendLine("+ go ahead")
                 .Expect(kBody + "\r\n")
                 .SendLine("tk2 OK appended")
                 .Close()};
         Imap4 imap;
         AimImap(imap, server.port());
         imap.SetProgressHandler(handler);
         ProgressRun run;
         run.status = imap.Connect();
         if (run.status == 0) {
             run.status = imap.AppendToMailBox("INBOX", "", "", kBody);
         }
         server.Finish();
         run.wireBytes = kBody.size();
         return run;
     }},
};

class Progress : public testing::TestWithParam<ProgressCase> {};

TEST_P(Progress, ReportsAddUpToTheBytesOnTheWire) {
    const ProgressCase& c = GetParam();
    std::vector<TransferProgress> reports;
    const ProgressRun run = c.run([&](const TransferProgress& p) { reports.push_back(p); });
    ASSERT_EQ(run.status, 0);
    ASSERT_GE(reports.size(), 2U);
    EXPECT_EQ(reports.front().done, 0U) << "the first report comes as the transfer starts";
    EXPECT_FALSE(reports.front().finished);
    EXPECT_TRUE(reports.back().finished);
    EXPECT_EQ(reports.back().done, run.wireBytes);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].operation, c.operation);
        EXPECT_EQ(reports[i].expected, c.expected);
        if (i > 0) {
            EXPECT_GE(reports[i].done, reports[i - 1].done);
        }
        EXPECT_EQ(reports[i].finished, i + 1 == reports.size()) << "one final report";
    }
}

INSTANTIATE_TEST_SUITE_P(HostHooks, Progress, testing::ValuesIn(kProgressCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Log ------------------------------------------------------------------------

struct LogCase {
    const char* name;
    /// Runs a short session with the trace file `trace` and the log handler.
    std::function<void(const std::string& trace, const LogHandler& handler)> run;
};

const LogCase kLogCases[] = {
    {"SmtpWithAuthPlain",
     [](const std::string& trace, const LogHandler& handler) {
         ScriptedServer server{Dialogue(R"(
             S: 220-mail.example.test ESMTP
             S: 220 second line
             C: EHLO client.example.test
             S: 250-mail.example.test
             S: 250 AUTH PLAIN
             C: AUTH PLAIN dGFybwB0YXJvAHNlY3JldC1wYXNz
             S: 235 ok
             C: MAIL FROM:<taro@example.test>
             S: 250 ok
             C: RCPT TO:<hanako@example.test>
             S: 250 ok
             C: DATA
             S: 354 go ahead
         )")
                                   .CaptureData("data")
                                   .Dialogue("S: 250 queued\nC: QUIT\nS: 221 bye")
                                   .Close()};
         Smtp smtp;
         AimSmtp(smtp, server.port());
         smtp.SetSmtpAuthType(tkSmtpAuthPlain);
         smtp.SetAllowClearTextAuth(true);  // a loopback test server without TLS
         smtp.SetUserID("taro");
         smtp.SetPassword("secret-pass");
         smtp.SetDocInput("short body\r\n");
         smtp.SetTraceOption(tkTraceToFile);
         smtp.SetTraceFileName(trace);
         smtp.SetLogHandler(handler);
         ASSERT_EQ(smtp.Connect(), 0);
         ASSERT_EQ(smtp.SendMessage(), 0);
         ASSERT_EQ(smtp.Quit(), 0);
         server.Finish();
     }},
    {"Pop3WithRetrieve",
     [](const std::string& trace, const LogHandler& handler) {
         ScriptedServer server{Dialogue(kPop3Login)
                                   .Dialogue(R"(
                                       C: RETR 1
                                       S: +OK 30 octets
                                       S: Subject: a
                                       S:
                                       S: ..dotted line
                                       S: .
                                       C: QUIT
                                       S: +OK bye
                                   )")
                                   .Close()};
         Pop3 pop3;
         AimPop3(pop3, server.port());
         pop3.SetTraceOption(tkTraceToFile);
         pop3.SetTraceFileName(trace);
         pop3.SetLogHandler(handler);
         ASSERT_EQ(pop3.Connect(), 0);
         ASSERT_EQ(pop3.Authenticate(), 0);
         ASSERT_EQ(pop3.RetrieveAsText(1), 0);
         ASSERT_EQ(pop3.Quit(), 0);
         server.Finish();
     }},
    {"ImapWithLogin",
     [](const std::string& trace, const LogHandler& handler) {
         ScriptedServer server{Dialogue(R"(
             S: * OK IMAP4rev1 ready
             C: tk2 LOGIN jiro secret-pass
             S: tk2 OK logged in
             C: tk3 CREATE a/b
             S: tk3 NO [CANNOT] Name must not have '/' characters
             C: tk4 LOGOUT
             S: * BYE
             S: tk4 OK bye
         )")
                                   .Close()};
         Imap4 imap;
         AimImap(imap, server.port());
         imap.SetUserID("jiro");
         imap.SetPassword("secret-pass");
         imap.SetTraceOption(tkTraceToFile);
         imap.SetTraceFileName(trace);
         imap.SetLogHandler(handler);
         ASSERT_EQ(imap.Connect(), 0);
         ASSERT_EQ(imap.LogIn(), 0);
         EXPECT_EQ(imap.CreateMailBox("a/b"), 2013);
         ASSERT_EQ(imap.LogOut(), 0);
         server.Finish();
     }},
};

class Log : public testing::TestWithParam<LogCase> {};

TEST_P(Log, HoldsExactlyTheTraceFileEntriesAndTheConnection) {
    const std::string trace = testing::TempDir() + "korvel-log-" + GetParam().name + ".txt";
    std::remove(trace.c_str());
    std::vector<LogKind> kinds;
    std::string logged;
    GetParam().run(trace, [&](const LogEntry& entry) {
        kinds.push_back(entry.kind);
        if (entry.kind != LogKind::Connected && entry.kind != LogKind::Closed) {
            logged.append(entry.text).append("\r\n");
        } else {
            EXPECT_EQ(entry.text.substr(0, 6), entry.kind == LogKind::Closed ? "closed" : "connec");
        }
    });
    const std::string file = ReadFile(trace);
    EXPECT_EQ(logged, file) << DescribeDifference(file, logged);
    EXPECT_EQ(file.find("secret"), std::string::npos) << "the password is masked in both";
    EXPECT_EQ(file.find("dGFybwB0YXJvAHNlY3JldC1wYXNz"), std::string::npos);
    ASSERT_GE(kinds.size(), 3U);
    EXPECT_EQ(kinds.front(), LogKind::Connected);
    EXPECT_EQ(kinds.back(), LogKind::Closed);
    std::remove(trace.c_str());
}

INSTANTIATE_TEST_SUITE_P(HostHooks, Log, testing::ValuesIn(kLogCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Cancellation -----------------------------------------------------------------

/// Calls `cancel` on another thread once `delay` has passed, and measures from
/// then to the end of the call `blocking`.
template <typename Cancel>
milliseconds CancelAfter(milliseconds delay, Cancel cancel, const std::function<void()>& blocking) {
    Clock::time_point cancelledAt{};
    std::thread canceller([&] {
        std::this_thread::sleep_for(delay);
        cancelledAt = Clock::now();
        cancel();
    });
    blocking();
    const Clock::time_point returnedAt = Clock::now();
    canceller.join();
    return std::chrono::duration_cast<milliseconds>(returnedAt - cancelledAt);
}

TEST(Cancel, AStalledTlsHandshakeReturnsAtOnce) {
    ScriptedServer server{Script().NeverAnswer()};
    Smtp smtp;
    AimSmtp(smtp, server.port());
    smtp.SetSecurity(tkSecurityTlsOnConnect);
    smtp.SetConnectTimeOut(20000);
    smtp.SetReceiveTimeOut(20000);
    int16_t status = 0;
    const milliseconds elapsed = CancelAfter(
        milliseconds(300), [&] { smtp.Cancel(); }, [&] { status = smtp.Connect(); });
    std::printf("cancel of a stalled TLS handshake returned after %lld ms\n",
                static_cast<long long>(elapsed.count()));
    EXPECT_EQ(status, 701);
    EXPECT_LT(elapsed, kCancelBound);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.LastSockError(), kCancelledSockError);
    server.Finish();
}

TEST(Cancel, AConnectThatGetsNoAnswerReturnsAtOnce) {
    ConnectTimeoutTarget target;
    if (!target.dropsConnections()) {
        GTEST_SKIP() << "this kernel answers every connection attempt";
    }
    // A timed connect, and a blocking one that would otherwise wait out the
    // kernel's SYN retries (about two minutes).
    for (const int32_t connectTimeOut : {20000, 0}) {
        SCOPED_TRACE(connectTimeOut);
        Pop3 pop3;
        AimPop3(pop3, target.port());
        pop3.SetConnectTimeOut(connectTimeOut);
        int16_t status = 0;
        const milliseconds elapsed = CancelAfter(
            milliseconds(300), [&] { pop3.Cancel(); }, [&] { status = pop3.Connect(); });
        std::printf("cancel of a connect (ConnectTimeOut %d) returned after %lld ms\n",
                    connectTimeOut, static_cast<long long>(elapsed.count()));
        EXPECT_EQ(status, 1301);
        EXPECT_LT(elapsed, kCancelBound);
        EXPECT_EQ(pop3.LastSockError(), kCancelledSockError);
    }
}

TEST(Cancel, AReadThatWaitsForTheServerReturnsAtOnce) {
    ScriptedServer server{Dialogue("S: * OK ready\nC: tk2 NOOP").NeverAnswer()};
    Imap4 imap;
    AimImap(imap, server.port());
    imap.SetReceiveTimeOut(0);  // no limit: only the cancellation ends the wait
    ASSERT_EQ(imap.Connect(), 0);
    int16_t status = 0;
    const milliseconds elapsed = CancelAfter(
        milliseconds(300), [&] { imap.Cancel(); }, [&] { status = imap.Noop(); });
    std::printf("cancel of a waiting read returned after %lld ms\n",
                static_cast<long long>(elapsed.count()));
    EXPECT_EQ(status, 2201);
    EXPECT_LT(elapsed, kCancelBound);
    EXPECT_FALSE(imap.IsConnected());
    server.Finish();
}

TEST(Cancel, FromTheProgressHandlerSendsNothingMore) {
    // The server reads whatever comes; after DATA's go-ahead nothing may arrive.
    ScriptedServer server{Dialogue(kSmtpOpening).Silent()};
    Smtp smtp;
    AimSmtp(smtp, server.port());
    smtp.SetDocInput(NumberedLines(1000));
    int reports = 0;
    smtp.SetProgressHandler([&](const TransferProgress&) {
        ++reports;
        smtp.Cancel();
    });
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 701);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.LastSockError(), kCancelledSockError);
    EXPECT_GE(reports, 1);
    server.Finish();
    const std::string received = server.received();
    EXPECT_TRUE(received.ends_with("DATA\r\n")) << EscapeBytes(received);
}

TEST(Cancel, AnAppendLiteralCutShortIsNeverCompleted) {
    // After the go-ahead, the literal's first write is where the handler cancels:
    // nothing of it, nor the line end that would complete the command, arrives.
    const std::string text = NumberedLines(5000);
    ScriptedServer server{Dialogue("S: * OK IMAP4rev1 ready")
                              .ExpectLine("tk2 APPEND INBOX {" + std::to_string(text.size()) + "}")
                              .SendLine("+ go ahead")
                              .Silent()};
    Imap4 imap;
    AimImap(imap, server.port());
    imap.SetProgressHandler([&](const TransferProgress&) { imap.Cancel(); });
    ASSERT_EQ(imap.Connect(), 0);
    EXPECT_EQ(imap.AppendToMailBox("INBOX", "", "", text), 2201);
    EXPECT_FALSE(imap.IsConnected());
    server.Finish();
    EXPECT_TRUE(server.received().ends_with("}\r\n")) << EscapeBytes(server.received());
}

TEST(Cancel, AWriteThatWaitsForRoomReturnsAtOnce) {
    // The server never reads: the message fills the socket buffers and the write
    // waits (there is no send time-out) until the cancellation.
    // Generous step limits: a sanitizer build converts the body slowly.
    ScriptedServer server{
        Script().WithTimeout(milliseconds(60000)).Dialogue(kSmtpOpening).NeverAnswer(),
        ServerOptions{.acceptTimeout = milliseconds(60000)}};
    Smtp smtp;
    AimSmtp(smtp, server.port());
    smtp.SetDocInput(NumberedLines(300000));  // about 18 MB, more than the socket buffers hold
    ASSERT_EQ(smtp.Connect(), 0);
    int16_t status = 0;
    const milliseconds elapsed = CancelAfter(
        milliseconds(500), [&] { smtp.Cancel(); }, [&] { status = smtp.SendMessage(); });
    std::printf("cancel of a blocked write returned after %lld ms\n",
                static_cast<long long>(elapsed.count()));
    EXPECT_EQ(status, 701);
    EXPECT_LT(elapsed, kCancelBound);
    EXPECT_FALSE(smtp.IsConnected());
    server.Finish();
}

TEST(Cancel, AskedBeforeACallStopsItAndIsThenTaken) {
    // The cancelled Connect makes no connection at all.
    ScriptedServer server{Dialogue("S: +OK ready\nC: QUIT\nS: +OK").Close()};
    Pop3 pop3;
    AimPop3(pop3, server.port());
    pop3.Cancel();
    EXPECT_EQ(pop3.Connect(), 1301) << "the request waited for the next call";
    EXPECT_FALSE(pop3.IsConnected());
    EXPECT_EQ(pop3.Connect(), 0) << "and was taken by it";
    EXPECT_EQ(pop3.Quit(), 0);
    server.Finish();
}

TEST(Cancel, AfterDisposalTouchesNoOtherConnection) {
    ScriptedServer smtpServer{Dialogue("S: 220 ready").Silent()};
    ScriptedServer pop3Server{Dialogue(kPop3Login).Dialogue("C: NOOP\nS: +OK\nC: QUIT\nS: +OK")};
    Smtp smtp;
    AimSmtp(smtp, smtpServer.port());
    ASSERT_EQ(smtp.Connect(), 0);
    smtp.Dispose();  // closes its socket; the next one made may get the same number
    Pop3 pop3;
    AimPop3(pop3, pop3Server.port());
    ASSERT_EQ(pop3.Connect(), 0);
    ASSERT_EQ(pop3.Authenticate(), 0);
    smtp.Cancel();
    EXPECT_EQ(pop3.Noop(), 0) << "the other component's connection is untouched";
    EXPECT_EQ(pop3.Quit(), 0);
    smtpServer.Finish();
    pop3Server.Finish();
}

// ---- Usable or gone -----------------------------------------------------------------

struct AfterFailureCase {
    const char* name;
    Script script;
    int32_t receiveTimeOut;
    int16_t status;
    bool stillConnected;
    ServerReply reply;
    /// Credentials set: the session greets with EHLO (and may pipeline).
    bool withCredentials = false;
};

const char* const kSmtpGreeting =
    "S: 220 mail.example.test ESMTP\nC: HELO client.example.test\n"
    "S: 250 mail.example.test\n";

class SmtpAfterFailure : public testing::TestWithParam<AfterFailureCase> {};

TEST_P(SmtpAfterFailure, TellsWhetherTheSessionIsUsable) {
    const AfterFailureCase& c = GetParam();
    ScriptedServer server{c.script};
    Smtp smtp;
    AimSmtp(smtp, server.port());
    smtp.SetReceiveTimeOut(c.receiveTimeOut);
    smtp.SetDocInput("body\r\n");
    if (c.withCredentials) {
        smtp.SetUserID("taro");
        smtp.SetPassword("secret-pass");
    }
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), c.status);
    EXPECT_EQ(smtp.IsConnected(), c.stillConnected);
    EXPECT_EQ(smtp.LastReply().code, c.reply.code);
    EXPECT_EQ(smtp.LastReply().text, c.reply.text);
    if (c.stillConnected) {
        EXPECT_EQ(smtp.Noop(), 0) << "a refused command leaves a usable session";
    } else {
        EXPECT_EQ(smtp.Noop(), 121) << "a gone session needs Connect";
    }
    smtp.Disconnect();
    server.Finish();
}

INSTANTIATE_TEST_SUITE_P(
    HostHooks, SmtpAfterFailure,
    testing::Values(
        AfterFailureCase{"Refusal5xx",
                         Dialogue(kSmtpGreeting)
                             .Dialogue("C: MAIL FROM:<taro@example.test>\n"
                                       "S: 530 5.7.0 Authentication required\n"
                                       "C: RSET\nS: 250 ok\nC: NOOP\nS: 250 ok")
                             .Close(),
                         kGuardTimeOut,
                         175,
                         true,
                         {"530", "5.7.0 Authentication required"}},
        AfterFailureCase{
            "Reset",
            Dialogue(kSmtpGreeting).Dialogue("C: MAIL FROM:<taro@example.test>").Reset(),
            kGuardTimeOut,
            111,
            false,
            {"250", "mail.example.test"}},
        AfterFailureCase{"PipelinedRefusalKeepsTheFirstReply",
                         Dialogue(kPipeliningOpening)
                             .Expect("MAIL FROM:<taro@example.test>\r\n"
                                     "RCPT TO:<hanako@example.test>\r\nDATA\r\n")
                             .Dialogue("S: 530 5.7.0 Authentication required\n"
                                       "S: 503 5.5.1 Error: need MAIL command\n"
                                       "S: 554 5.5.1 Error: no valid recipients\n"
                                       "C: RSET\nS: 250 ok\nC: NOOP\nS: 250 ok")
                             .Close(),
                         kGuardTimeOut,
                         175,
                         true,
                         {"530", "5.7.0 Authentication required"},
                         true},
        AfterFailureCase{
            "TimeOut",
            Dialogue(kSmtpGreeting).Dialogue("C: MAIL FROM:<taro@example.test>").Silent(),
            300,
            111,
            false,
            {"250", "mail.example.test"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct GoneCase {
    const char* name;
    /// Runs the component against `port` up to the failing call; gives that
    /// call's status and IsConnected() after it.
    std::function<std::pair<int16_t, bool>(uint16_t port)> run;
    std::function<Script()> script;
    int16_t status;
};

std::pair<int16_t, bool> Pop3StatAfterLogin(uint16_t port, int32_t receiveTimeOut) {
    Pop3 pop3;
    AimPop3(pop3, port);
    if (pop3.Connect() != 0 || pop3.Authenticate() != 0) {
        return {-1, false};
    }
    pop3.SetReceiveTimeOut(receiveTimeOut);
    int16_t count = 0;
    int32_t size = 0;
    const int16_t status = pop3.Stat(count, size);
    return {status, pop3.IsConnected()};
}

std::pair<int16_t, bool> ImapNoop(uint16_t port, int32_t receiveTimeOut) {
    Imap4 imap;
    AimImap(imap, port);
    if (imap.Connect() != 0) {
        return {-1, false};
    }
    imap.SetReceiveTimeOut(receiveTimeOut);
    const int16_t status = imap.Noop();
    return {status, imap.IsConnected()};
}

const GoneCase kGoneCases[] = {
    {"Pop3Reset", [](uint16_t port) { return Pop3StatAfterLogin(port, kGuardTimeOut); },
     [] { return Dialogue(kPop3Login).ExpectLine("STAT").Reset(); }, 1111},
    {"Pop3TimeOut", [](uint16_t port) { return Pop3StatAfterLogin(port, 300); },
     [] { return Dialogue(kPop3Login).ExpectLine("STAT").Silent(); }, 1111},
    {"ImapReset", [](uint16_t port) { return ImapNoop(port, kGuardTimeOut); },
     [] { return Dialogue("S: * OK ready\nC: tk2 NOOP").Reset(); }, 2010},
    {"ImapTimeOut", [](uint16_t port) { return ImapNoop(port, 300); },
     [] { return Dialogue("S: * OK ready\nC: tk2 NOOP").Silent(); }, 2010},
};

class GoneAfter : public testing::TestWithParam<GoneCase> {};

TEST_P(GoneAfter, AResetOrATimeOutEndsTheSession) {
    ScriptedServer server{GetParam().script()};
    const auto [status, connected] = GetParam().run(server.port());
    EXPECT_EQ(status, GetParam().status);
    EXPECT_FALSE(connected) << "the connection is gone: IsConnected says so";
    server.Finish();
}

INSTANTIATE_TEST_SUITE_P(HostHooks, GoneAfter, testing::ValuesIn(kGoneCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AfterFailure, Pop3RefusalKeepsTheSessionAndItsReply) {
    ScriptedServer server{Dialogue(kPop3Login)
                              .Dialogue("C: DELE 9\nS: -ERR no such message\n"
                                        "C: NOOP\nS: +OK\nC: QUIT\nS: +OK bye")
                              .Close()};
    Pop3 pop3;
    AimPop3(pop3, server.port());
    ASSERT_EQ(pop3.Connect(), 0);
    ASSERT_EQ(pop3.Authenticate(), 0);
    EXPECT_NE(pop3.Delete(9), 0);
    EXPECT_TRUE(pop3.IsConnected());
    EXPECT_EQ(pop3.LastReply().code, "-ERR");
    EXPECT_EQ(pop3.LastReply().text, "no such message");
    EXPECT_EQ(pop3.Noop(), 0);
    EXPECT_EQ(pop3.LastReply().code, "+OK");
    EXPECT_EQ(pop3.Quit(), 0);
    server.Finish();
}

TEST(AfterFailure, ImapRefusalKeepsTheSessionAndItsReply) {
    ScriptedServer server{Dialogue(R"(
        S: * OK ready
        C: tk2 CREATE a/b
        S: tk2 NO [CANNOT] Name must not have '/' characters
        C: tk3 NOOP
        S: tk3 OK done
    )")
                              .Reset()};
    Imap4 imap;
    AimImap(imap, server.port());
    ASSERT_EQ(imap.Connect(), 0);
    EXPECT_EQ(imap.CreateMailBox("a/b"), 2013);
    EXPECT_TRUE(imap.IsConnected());
    EXPECT_EQ(imap.LastReply().code, "NO");
    EXPECT_EQ(imap.LastReply().text, "[CANNOT] Name must not have '/' characters");
    EXPECT_EQ(imap.Noop(), 0);
    EXPECT_NE(imap.Noop(), 0) << "then the server resets the connection";
    EXPECT_FALSE(imap.IsConnected());
    server.Finish();
}

// ---- Several components on several threads ------------------------------------------

TEST(Threads, ComponentsRunSideBySideAndCancelAcrossThreads) {
    // Each thread runs its own component against its own server, with the
    // process-wide message-box handler shared by all; one more thread cancels a
    // component that waits on a silent server. Built with ThreadSanitizer, this
    // is the check of the threading contract in the headers.
    std::atomic<int> shownMessages{0};
    SetMessageBoxHandler([&](const std::string&, int32_t) { ++shownMessages; });
    constexpr int kRounds = 3;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            ScriptedServer server{
                Dialogue(kSmtpOpening).CaptureData("data").Dialogue("S: 250 ok\nC: QUIT\nS: 221")};
            Smtp smtp;
            AimSmtp(smtp, server.port());
            smtp.SetShowErrorMessage(tkErrorMessageOn);
            smtp.SetDocInput(NumberedLines(100));
            uint64_t done = 0;
            smtp.SetProgressHandler([&](const TransferProgress& p) { done = p.done; });
            if (smtp.Connect() != 0 || smtp.SendMessage() != 0 || smtp.Quit() != 0 || done == 0) {
                ++failures;
            }
            server.Finish();
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            ScriptedServer server{
                Dialogue(kPop3Login).Dialogue("C: DELE 1\nS: -ERR locked\nC: QUIT\nS: +OK")};
            Pop3 pop3;
            AimPop3(pop3, server.port());
            pop3.SetShowErrorMessage(tkErrorMessageOn);
            std::string logged;
            pop3.SetLogHandler([&](const LogEntry& e) { logged.append(e.text); });
            if (pop3.Connect() != 0 || pop3.Authenticate() != 0 || pop3.Delete(1) == 0 ||
                pop3.LastReply().code != "-ERR" || pop3.Quit() != 0 || logged.empty()) {
                ++failures;
            }
            server.Finish();
        }
    });
    threads.emplace_back([&] {
        for (int round = 0; round < kRounds; ++round) {
            ScriptedServer server{Dialogue("S: * OK ready\nC: tk2 NOOP").NeverAnswer()};
            Imap4 imap;
            AimImap(imap, server.port());
            imap.SetReceiveTimeOut(0);
            if (imap.Connect() != 0) {
                ++failures;
                continue;
            }
            int16_t status = 0;
            CancelAfter(
                milliseconds(50), [&] { imap.Cancel(); }, [&] { status = imap.Noop(); });
            if (status != 2201 || imap.IsConnected()) {
                ++failures;
            }
            server.Finish();
        }
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    SetMessageBoxHandler({});
    EXPECT_EQ(failures.load(), 0);
    // The refused DELE of each round shows its message; the cancelled NOOP none.
    EXPECT_EQ(shownMessages.load(), kRounds);
}

}  // namespace
}  // namespace Korvel::Test
