// The mail transaction against scripted servers: a second message on one
// connection, the DSN parameters, refused recipients, every failure number of the
// transaction and where each stops the dialogue, DATA answered with anything but
// 354, and the checks that refuse a message before anything is sent.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {
namespace {

TEST_F(SendTest, SecondMessageOnTheConnectionStartsWithMailFrom) {
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kEnvelope)
                              .CaptureData("first")
                              .Dialogue("S: 250 ok\n")
                              .Dialogue(kEnvelope)
                              .CaptureData("second")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 0);
    smtp.SetDocInput("Second");
    EXPECT_EQ(smtp.SendMessage(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    if (!server.Finish()) {
        return;
    }
    EXPECT_EQ(BodyOf(server.capture("second")), "Second\r\n");
}

TEST_F(SendTest, DsnParametersGoWithMailFromAndEveryRcpt) {
    smtp.SetDeliveryStatusNotify(tkNotifyBoth);
    smtp.SetNotifyType(tkNotifyFull);
    smtp.SetEnvelopeID("QQ314159");
    smtp.SetCc(std::vector<std::string>{"jiro@example.test"});
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: EHLO client.example\n"
                                   "S: 250-mail.example\nS: 250 DSN\n"
                                   "C: MAIL FROM:<taro@example.test> RET=FULL ENVID=QQ314159\n"
                                   "S: 250 ok\n"
                                   "C: RCPT TO:<hanako@example.test> NOTIFY=SUCCESS,FAILURE\n"
                                   "S: 250 ok\n"
                                   "C: RCPT TO:<jiro@example.test> NOTIFY=SUCCESS,FAILURE\n"
                                   "S: 250 ok\nC: DATA\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(SendTest, TraceHoldsEachLineSentAndItsLineEndAsTwoEntries) {
    const std::string trace = testing::TempDir() + std::to_string(::getpid()) + "-send-trace.txt";
    std::remove(trace.c_str());
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(trace);
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    std::ifstream in(trace, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    std::remove(trace.c_str());
    EXPECT_EQ(text,
              "220 mail.example ESMTP\r\n"
              "HELO client.example\r\n\r\n"
              "250 mail.example\r\n"
              "MAIL FROM:<taro@example.test>\r\n\r\n"
              "250 2.1.0 Ok\r\n"
              "RCPT TO:<hanako@example.test>\r\n\r\n"
              "250 2.1.5 Ok\r\n"
              "DATA\r\n\r\n"
              "354 End data with <CR><LF>.<CR><LF>\r\n"
              "To: hanako@example.test\r\n\r\n"
              "From: taro@example.test\r\n\r\n"
              "\r\n\r\n"
              "Hello\r\n\r\n"
              ".\r\n\r\n"
              "250 2.0.0 Ok: queued as 4711\r\n"
              "QUIT\r\n\r\n"
              "221 2.0.0 Bye\r\n");
}

TEST_F(SendTest, EnvelopeIdIsWrittenAsXText) {
    smtp.SetDeliveryStatusNotify(tkNotifySuccess);
    smtp.SetEnvelopeID("id 1+2=3");
    ScriptedServer server{
        Dialogue("S: 220 mail.example\nC: EHLO client.example\nS: 250-ok\nS: 250 DSN\n"
                 "C: MAIL FROM:<taro@example.test> RET=HDRS ENVID=id+201+2B2+3D3\n"
                 "S: 250 ok\nC: RCPT TO:<hanako@example.test> NOTIFY=SUCCESS\n"
                 "S: 250 ok\nC: DATA\nS: 354 go\n")
            .CaptureData("data")
            .Dialogue(kAcceptAndQuit)
            .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
}

TEST_F(SendTest, RecipientsOfToCcAndBccInOrderWithTheirBareAddresses) {
    smtp.SetTo(std::vector<std::string>{"Hanako <hanako@example.test>", "jiro@example.test"});
    smtp.SetCc(std::vector<std::string>{"hanako@example.test"});
    smtp.SetBcc(std::vector<std::string>{"kyoko@example.test"});
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue("C: MAIL FROM:<taro@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<jiro@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<kyoko@example.test>\nS: 250 ok\n"
                                        "C: DATA\nS: 354 go\n")
                              .CaptureData("data")
                              .Dialogue(kAcceptAndQuit)
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    const auto header = HeaderLines(server.capture("data"));
    EXPECT_EQ(header[0], "To: Hanako <hanako@example.test>,jiro@example.test");
    EXPECT_EQ(header[1], "Cc: hanako@example.test");
    EXPECT_EQ(server.capture("data").find("kyoko"), std::string::npos) << "Bcc is envelope only";
}

TEST_F(SendTest, RefusedSecondRecipientNamesItAndSendsNoData) {
    smtp.SetTo(std::vector<std::string>{"hanako@example.test", "nobody@example.test"});
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue("C: MAIL FROM:<taro@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<nobody@example.test>\n"
                                        "S: 550 5.1.1 <nobody@example.test>: User unknown\n"
                                        "C: RSET\nS: 250 ok\nC: QUIT\nS: 221 bye\n")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 176);
    EXPECT_EQ(shown, (std::vector<std::string>{Text181("nobody@example.test")}));
}

struct RefusalCase {
    const char* label;
    std::string dialogue;  // after the opening
    int16_t status;
    std::vector<std::string> shown;
};

class Refusal : public SendTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, EndsTheTransactionWithItsNumber) {
    const RefusalCase& c = GetParam();
    ScriptedServer server{
        Dialogue(kHeloOpening).Dialogue(c.dialogue).Dialogue("C: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_EQ(ShownNumbers(), c.shown);
}

const std::string kMailAndRcpt =
    "C: MAIL FROM:<taro@example.test>\nS: 250 ok\nC: RCPT TO:<hanako@example.test>\nS: 250 ok\n";

INSTANTIATE_TEST_SUITE_P(
    Replies, Refusal,
    testing::Values(
        RefusalCase{
            "MailFrom553",
            "C: MAIL FROM:<taro@example.test>\nS: 553 5.7.1 not yours\nC: RSET\nS: 250 ok\n",
            175,
            {"ME553"}},
        RefusalCase{"Rcpt452",
                    kMailAndRcpt.substr(0, kMailAndRcpt.find("C: RCPT")) +
                        "C: RCPT TO:<hanako@example.test>\nS: 452 4.5.3 too many\n"
                        "C: RSET\nS: 250 ok\n",
                    176,
                    {"ME452"}},
        RefusalCase{
            "Data554",
            kMailAndRcpt + "C: DATA\nS: 554 5.5.1 no valid recipients\nC: RSET\nS: 250 ok\n",
            177,
            {"ME177"}},
        // 530 is no failure reply to the classifier, yet DATA asked for no content.
        RefusalCase{"Data530",
                    kMailAndRcpt + "C: DATA\nS: 530 5.7.0 authentication required\n"
                                   "C: RSET\nS: 250 ok\n",
                    177,
                    {"ME177"}},
        RefusalCase{
            "Data250", kMailAndRcpt + "C: DATA\nS: 250 odd\nC: RSET\nS: 250 ok\n", 177, {"ME177"}},
        // After the content: the abort sequence sends "." once more and RSET.
        RefusalCase{
            "Dot552",
            kMailAndRcpt +
                "C: DATA\nS: 354 go\nC: To: hanako@example.test\nC: From: taro@example.test\nC:\n"
                "C: Hello\nC: .\n"
                "S: 552 5.3.4 too big\nC: .\nS: 500 what\nC: RSET\nS: 250 ok\n",
            177,
            {"ME177"}},
        RefusalCase{
            "Dot535",
            kMailAndRcpt +
                "C: DATA\nS: 354 go\nC: To: hanako@example.test\nC: From: taro@example.test\nC:\n"
                "C: Hello\nC: .\n"
                "S: 535 not a 2xx\nC: .\nS: 500 what\nC: RSET\nS: 250 ok\n",
            177,
            {"ME177"}}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(SendTest, RefusalMessagesCarryTheReplyCode) {
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kMailAndRcpt +
                                        "C: DATA\nS: 530 auth first\nC: RSET\nS: 250 ok\n"
                                        "C: QUIT\nS: 221 bye")
                              .Close()};
    EXPECT_EQ(ConnectSendQuit(server), 177);
    EXPECT_EQ(shown, (std::vector<std::string>{Text177(530)}));
}

TEST_F(SendTest, MissingReplyIs111WithNothingShown) {
    ScriptedServer server{
        Dialogue(kHeloOpening).Dialogue("C: MAIL FROM:<taro@example.test>").Close()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 111);
    EXPECT_TRUE(shown.empty());
    EXPECT_FALSE(smtp.IsConnected()) << "the server has gone";
}

TEST_F(SendTest, CommandThatCannotBeSentIs112) {
    ScriptedServer server{Script().SendLine("220 mail.example").Reset()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    server.Finish();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(smtp.SendMessage(), 112);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME112"}));
}

TEST_F(SendTest, LineInsideDataThatCannotBeSentIs112) {
    smtp.SetDocInput(std::string(4 * 1024 * 1024, 'x'));
    smtp.SetSendTimeOut(5000);
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue(kMailAndRcpt + "C: DATA\nS: 354 go\n")
                              .ResetWhileReceiving()};
    Aim(server);
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.SendMessage(), 112);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME112"}))
        << "the abort sequence after the failure adds no second message";
}

TEST_F(SendTest, NotConnectedIs121) {
    EXPECT_EQ(smtp.SendMessage(), 121);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME121"}));
}

struct PreconditionCase {
    const char* label;
    std::function<void(Smtp&)> set;
    int16_t status;
};

class Precondition : public SendTest, public testing::WithParamInterface<PreconditionCase> {};

TEST_P(Precondition, RefusesBeforeAnythingIsSent) {
    GetParam().set(smtp);
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), GetParam().status);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME" + std::to_string(GetParam().status)}));
}

using List = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Settings, Precondition,
    testing::Values(
        PreconditionCase{"NoDomain", [](Smtp& s) { s.SetDomainAddress(""); }, 171},
        PreconditionCase{"NoFrom", [](Smtp& s) { s.SetFrom(""); }, 172},
        PreconditionCase{"DomainWithLineBreak",
                         [](Smtp& s) { s.SetDomainAddress("client.example\r\nRSET"); }, 174},
        PreconditionCase{"FromWithLineBreak",
                         [](Smtp& s) { s.SetFrom("taro@example.test>\r\nRCPT TO:<x@y"); }, 175},
        PreconditionCase{"FromWithLf", [](Smtp& s) { s.SetFrom("taro@example.test\n"); }, 175},
        PreconditionCase{"ToWithLineBreak",
                         [](Smtp& s) {
                             s.SetTo(List{"a@example.test", "b@x\r\nDATA"});
                         },
                         176},
        PreconditionCase{"CcWithCr", [](Smtp& s) { s.SetCc(List{"c@x\rd"}); }, 176},
        // A zero byte is refused like a line break (never cut, sending the head).
        PreconditionCase{"FromWithNul",
                         [](Smtp& s) { s.SetFrom(std::string("taro@example.test\0x", 19)); }, 175},
        PreconditionCase{"ToWithNul", [](Smtp& s) { s.SetTo(List{std::string("b@x\0y", 5)}); },
                         176},
        PreconditionCase{"DomainWithNul",
                         [](Smtp& s) { s.SetDomainAddress(std::string("client\0x", 8)); }, 174},
        PreconditionCase{"BccWithLf", [](Smtp& s) { s.SetBcc(List{"e@x\n"}); }, 176},
        // A blank, a TAB or an angle bracket in an address would add ESMTP
        // parameters to MAIL FROM or RCPT TO (or end the path early).
        PreconditionCase{"FromWithParameters",
                         [](Smtp& s) { s.SetFrom("taro@example.test> RET=FULL"); }, 175},
        PreconditionCase{"FromWithBlank", [](Smtp& s) { s.SetFrom("taro @example.test"); }, 175},
        PreconditionCase{"FromWithTab", [](Smtp& s) { s.SetFrom("taro@example.test\t"); }, 175},
        PreconditionCase{"FromInBrackets", [](Smtp& s) { s.SetFrom("<taro@example.test>"); }, 175},
        PreconditionCase{"ToWithParameters",
                         [](Smtp& s) {
                             s.SetTo(
                                 List{"v@example.org> NOTIFY=NEVER ORCPT=rfc822;x@example.org"});
                         },
                         176},
        PreconditionCase{"ToLeadingBlank", [](Smtp& s) { s.SetTo(List{" jiro@example.test"}); },
                         176},
        PreconditionCase{"ToNamedWithBlankInside",
                         [](Smtp& s) { s.SetTo(List{"Hanako <hanako @example.test>"}); }, 176},
        PreconditionCase{"ToNamedWithBracketInside",
                         [](Smtp& s) { s.SetTo(List{"Hanako <<hanako@example.test>>"}); }, 176},
        PreconditionCase{"CcWithParameters",
                         [](Smtp& s) { s.SetCc(List{"c@example.test NOTIFY=NEVER"}); }, 176},
        PreconditionCase{"BccWithOpeningBracket", [](Smtp& s) { s.SetBcc(List{"e@example<test"}); },
                         176},
        PreconditionCase{"SubjectWithLineBreak",
                         [](Smtp& s) { s.SetSubject("hi\r\nBcc: everyone@example.test"); }, 193},
        PreconditionCase{"FromNameWithLf", [](Smtp& s) { s.SetFromName("Taro\nX: y"); }, 193},
        PreconditionCase{"EnvelopeIdWithLineBreak", [](Smtp& s) { s.SetEnvelopeID("id\r\nRSET"); },
                         193},
        PreconditionCase{"BodyFileNameEmpty",
                         [](Smtp& s) {
                             s.SetDocInType(tkDocInFileName);
                             s.SetDocInFileName("");
                         },
                         152},
        PreconditionCase{"BodyFileMissing",
                         [](Smtp& s) {
                             s.SetDocInType(tkDocInFileName);
                             s.SetDocInFileName("/nonexistent/korvel/body.txt");
                         },
                         152}),
    [](const auto& info) { return std::string(info.param.label); });

/// A body file in the test's temporary folder, removed at the end.
class BodyFile {
  public:
    // The name holds the process id: tests run in parallel processes.
    BodyFile(const std::string& name, const std::string& content)
        : m_path(testing::TempDir() + std::to_string(::getpid()) + "-" + name) {
        std::ofstream(m_path, std::ios::binary) << content;
    }
    ~BodyFile() { std::remove(m_path.c_str()); }
    BodyFile(const BodyFile&) = delete;
    BodyFile& operator=(const BodyFile&) = delete;
    const std::string& path() const { return m_path; }

  private:
    std::string m_path;
};

struct FileFaultCase {
    const char* label;
    Platform::FileOperation operation;
    int error;
    int16_t status;
    std::string text;
};

class BodyFileFault : public SendTest, public testing::WithParamInterface<FileFaultCase> {};

TEST_P(BodyFileFault, RefusesBeforeAnythingIsSent) {
    const FileFaultCase& c = GetParam();
    BodyFile body("korvel-fault-body.txt", "Hello\r\n");
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(body.path());
    Platform::SetFileFaultHook([&c](std::string_view, Platform::FileOperation operation) {
        return operation == c.operation ? c.error : 0;
    });
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), c.status);
    EXPECT_EQ(shown, (std::vector<std::string>{c.text}));
    if (c.operation == Platform::FileOperation::Open) {
        EXPECT_EQ(smtp.LastOSError(), c.error);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, BodyFileFault,
    testing::Values(
        FileFaultCase{"AccessDenied", Platform::FileOperation::Access, EACCES, 151, kText151},
        FileFaultCase{"AccessOther", Platform::FileOperation::Access, EIO, 155, Text155(EIO)},
        FileFaultCase{"OpenDenied", Platform::FileOperation::Open, EACCES, 151, kText151},
        FileFaultCase{"OpenVanished", Platform::FileOperation::Open, ENOENT, 152, kText152},
        FileFaultCase{"OpenOther", Platform::FileOperation::Open, EMFILE, 155, Text155(EMFILE)}),
    [](const auto& info) { return std::string(info.param.label); });

// A body file that opens but fails while it is read is refused, never sent cut
// short: reading this process's memory file from offset 0 fails with EIO.
TEST_F(SendTest, ABodyFileThatFailsWhileReadIsRefusedWith155) {
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName("/proc/self/mem");
    ScriptedServer server{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(server), 155);
    EXPECT_EQ(shown, (std::vector<std::string>{Text155(EIO)}));
}

// Root reads any file, so the permission test runs this process again as an
// unprivileged user when it was started as root.
TEST_F(SendTest, BodyFilePermissionsAreTestedForReadingOnly) {
    if (::geteuid() == 0) {
        ASSERT_EQ(std::getenv("KORVEL_UNPRIVILEGED_CHILD"), nullptr) << "setpriv kept root";
        const std::string self = std::filesystem::read_symlink("/proc/self/exe");
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        const std::string log =
            testing::TempDir() + std::to_string(::getpid()) + "-korvel-unprivileged.log";
        const std::string command =
            "KORVEL_UNPRIVILEGED_CHILD=1 setpriv --reuid=65534 --regid=65534 "
            "--clear-groups '" +
            self + "' --gtest_filter='" + info->test_suite_name() + "." + info->name() + "' >'" +
            log + "' 2>&1";
        const int rc = std::system(command.c_str());
        std::ifstream in(log);
        const std::string output((std::istreambuf_iterator<char>(in)), {});
        std::remove(log.c_str());
        ASSERT_EQ(rc, 0) << output;
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    char folder[] = "/tmp/korvel-perm-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string unreadable = std::string(folder) + "/unreadable.txt";
    const std::string readOnly = std::string(folder) + "/read-only.txt";
    std::ofstream(unreadable) << "secret\r\n";
    std::ofstream(readOnly) << "Read only\r\n";
    ::chmod(unreadable.c_str(), 0200);
    ::chmod(readOnly.c_str(), 0444);

    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(unreadable);
    ScriptedServer refused{Dialogue("S: 220 mail.example\nC: QUIT\nS: 221 bye").Close()};
    EXPECT_EQ(ConnectSendQuit(refused), 151);
    EXPECT_EQ(shown, (std::vector<std::string>{kText151}));

    smtp.SetDocInFileName(readOnly);
    ScriptedServer accepted{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(accepted), 0);
    if (accepted.Finish()) {
        EXPECT_EQ(BodyOf(accepted.capture("data")), "Read only\r\n");
    }
    std::remove(unreadable.c_str());
    std::remove(readOnly.c_str());
    ::rmdir(folder);
}

TEST_F(SendTest, BodyFileIsReadWholeWithItsZeroBytesDropped) {
    std::string content(10000, 'a');
    content[4094] = '\0';  // in the first chunk: the rest of that chunk is kept
    content += "\r\nend";
    BodyFile body("korvel-zero-body.txt", content);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(body.path());
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    const std::string sent = BodyOf(server.capture("data"));
    // 9,999 letters are ten lines of 998 and one of 19.
    std::string expected;
    for (int i = 0; i < 10; ++i) {
        expected += std::string(998, 'a') + "\r\n";
    }
    expected += std::string(19, 'a') + "\r\nend\r\n";
    EXPECT_EQ(sent, expected);
}

struct HostTextCase {
    const char* label;
    std::string file;  // the bytes of the body file
    std::string wire;  // the body as sent
};

class HostTextBody : public SendTest, public testing::WithParamInterface<HostTextCase> {};

TEST_P(HostTextBody, IsReadAsUtf8WhenValidElseAsShiftJis) {
    BodyFile body("korvel-host-text.txt", GetParam().file);
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(body.path());
    ScriptedServer server{AcceptedMessage()};
    EXPECT_EQ(ConnectSendQuit(server), 0);
    if (!server.Finish()) {
        return;
    }
    const std::string data = server.capture("data");
    EXPECT_NE(data.find("Content-Type: text/plain; Charset=ISO-2022-JP\r\n"), std::string::npos);
    EXPECT_EQ(BodyOf(data), GetParam().wire);
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostTextBody,
    testing::Values(HostTextCase{"Utf8", "日本\r\n", "\x1b$BF|K\\\x1b(B\r\n"},
                    HostTextCase{"Utf8WithByteOrderMark", "\xEF\xBB\xBF日本\r\n",
                                 "\x1b$BF|K\\\x1b(B\r\n"},
                    // Shift-JIS is not valid UTF-8 and is taken as it stands.
                    HostTextCase{"ShiftJis", "\x93\xfa\x96\x7b\r\n", "\x1b$BF|K\\\x1b(B\r\n"}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace Korvel::Test
