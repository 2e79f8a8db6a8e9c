// The trace file of an SMTP session, byte for byte: every received line (each line
// of a multi-line reply), every command and, as an entry of its own, its CR LF;
// the time stamps of tkTraceToFileWithTime; secrets masked.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/Trace.h"
#include "platform/Clock.h"
#include "protocol/smtp/SmtpSessionFixture.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

class SmtpTraceTest : public SmtpSessionTest {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "korvel-smtp-trace-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        path = (dir / "smtp.log").string();
        std::tm local{};
        local.tm_hour = 9;
        local.tm_min = 5;
        local.tm_sec = 7;
        // The tick counter only stamps entries here: no receive meets the end of
        // the stream, the one place the transport reads it.
        Platform::SetClockOverride(
            {.tickCount = [] { return 1234042U; }, .localTime = [local] { return local; }});
    }
    void TearDown() override {
        Platform::SetClockOverride({});
        fs::remove_all(dir);
    }
    std::string Contents() const {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path dir;
    std::string path;
};

constexpr const char* kSession = R"(
    S: 220-mail.example.jp ESMTP
    S: 220 ready
    C: NOOP
    S: 250 2.0.0 Ok
    C: AUTH PLAIN AHRhcm8AdGFyby1wYXNz
    S: 235 2.7.0 Authentication successful
    C: QUIT
    S: 221 2.0.0 Bye
)";

void RunSession(Smtp& smtp, SmtpCore& engine) {
    ASSERT_EQ(smtp.Connect(), 0);
    ASSERT_EQ(smtp.Noop(), 0);
    ASSERT_EQ(engine.SendSecretMsg("AUTH PLAIN AHRhcm8AdGFyby1wYXNz", TraceSecret::After(11)), 1);
    ASSERT_NE(engine.ReceiveReply(), nullptr);
    ASSERT_EQ(smtp.Quit(), 0);
}

TEST_F(SmtpTraceTest, ASessionIsTracedLineByLineWithTheSecretMasked) {
    ScriptedServer server{Dialogue(kSession).Close()};
    Aim(server);
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName(path);
    RunSession(smtp, engine());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();

    const std::string expected =
        "220-mail.example.jp ESMTP\r\n"
        "220 ready\r\n"
        "NOOP\r\n"
        "\r\n"
        "250 2.0.0 Ok\r\n"
        "AUTH PLAIN ****\r\n"
        "\r\n"
        "235 2.7.0 Authentication successful\r\n"
        "QUIT\r\n"
        "\r\n"
        "221 2.0.0 Bye\r\n";
    EXPECT_EQ(Contents(), expected) << DescribeDifference(expected, Contents());
}

TEST_F(SmtpTraceTest, WithTimeEveryEntryBeginsWithTheClockAndTheTickCounter) {
    ScriptedServer server{Dialogue(kSession).Close()};
    Aim(server);
    smtp.SetTraceOption(tkTraceToFileWithTime);
    smtp.SetTraceFileName(path);
    RunSession(smtp, engine());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();

    const std::string stamp = "09:05:07 042 ";
    const std::string expected = stamp + "220-mail.example.jp ESMTP\r\n" + stamp + "220 ready\r\n" +
                                 stamp + "NOOP\r\n" + stamp + "\r\n" + stamp + "250 2.0.0 Ok\r\n" +
                                 stamp + "AUTH PLAIN ****\r\n" + stamp + "\r\n" + stamp +
                                 "235 2.7.0 Authentication successful\r\n" + stamp + "QUIT\r\n" +
                                 stamp + "\r\n" + stamp + "221 2.0.0 Bye\r\n";
    EXPECT_EQ(Contents(), expected) << DescribeDifference(expected, Contents());
}

TEST_F(SmtpTraceTest, TraceOffOrNoFileNameWritesNothing) {
    ScriptedServer server{
        std::vector<Script>{Dialogue(kSession).Close(), Dialogue(kSession).Close()}};
    Aim(server);
    smtp.SetTraceFileName(path);  // TraceOption still off
    RunSession(smtp, engine());
    smtp.SetTraceOption(tkTraceToFile);
    smtp.SetTraceFileName("");
    RunSession(smtp, engine());
    EXPECT_TRUE(server.Finish()) << server.TranscriptText();
    EXPECT_FALSE(fs::exists(path));
}

}  // namespace
}  // namespace Korvel::Test
