// The korvel tool's progress line, run under a pseudo-terminal as a person at a
// terminal runs it: a POP3 retrieval and a send each draw "korvel: receiving ..."
// / "korvel: sending ..." from the library's progress reports, end with the whole
// transfer's figures, and clear the line before the command's own output. Without
// a terminal no line is drawn.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/MailServers.h"
#include "support/Maildrop.h"
#include "support/ScriptedServer.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

/// Runs the shell command `command` with a pseudo-terminal as its standard
/// output and error and prints everything it wrote there, then its exit status
/// on the last line.
const char* const kUnderTerminal = R"PY(
import os, pty, sys
pid, fd = pty.fork()
if pid == 0:
    os.execvp("sh", ["sh", "-c", sys.argv[1]])
out = b""
while True:
    try:
        chunk = os.read(fd, 65536)
    except OSError:
        break
    if not chunk:
        break
    out += chunk
_, status = os.waitpid(pid, 0)
sys.stdout.buffer.write(out + b"\nexit " + str(os.waitstatus_to_exitcode(status)).encode())
)PY";

struct TerminalRun {
    std::string screen;
    int exitStatus = -1;
};

TerminalRun RunUnderTerminal(const std::string& command) {
    const std::string script =
        testing::TempDir() + "korvel-pty-" + std::to_string(::getpid()) + ".py";
    std::ofstream(script) << kUnderTerminal;
    const std::string shell = "python3 " + ShellQuote(script) + " " + ShellQuote(command);
    std::string output;
    if (FILE* pipe = ::popen(shell.c_str(), "r")) {
        char buffer[65536];
        size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            output.append(buffer, got);
        }
        ::pclose(pipe);
    }
    fs::remove(script);
    TerminalRun run;
    const size_t exitAt = output.rfind("\nexit ");
    if (exitAt != std::string::npos) {
        run.exitStatus = std::stoi(output.substr(exitAt + 6));
        run.screen = output.substr(0, exitAt);
    }
    return run;
}

/// The last progress line drawn before the line was cleared.
std::string LastProgressLine(const std::string& screen) {
    const size_t clear = screen.rfind("\r\033[K");
    const size_t start = screen.rfind("\rkorvel: ", clear);
    if (clear == std::string::npos || start == std::string::npos) {
        return {};
    }
    const size_t end = screen.find("\033[K", start);
    return screen.substr(start + 1, end - start - 1);
}

constexpr size_t kMessageBytes = 3 * 1000 * 1000;

class ProgressLine : public testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        ASSERT_TRUE(fs::exists(ToolPath())) << ToolPath();
        ASSERT_TRUE(EmptyMaildropThroughPop3(User()));
        m_dir = fs::temp_directory_path() / ("korvel-progress-" + std::to_string(::getpid()));
        fs::create_directories(m_dir / "out");
        std::string body;
        while (body.size() < kMessageBytes) {
            body += "a line of the message that the progress line counts, again\r\n";
        }
        m_body = m_dir / "body.txt";
        std::ofstream(m_body, std::ios::binary) << body;
        ASSERT_TRUE(DeliverToMaildir(User().maildir, "Subject: big\r\n\r\n" + body));
    }
    // TearDown runs after a skip in SetUp too, when there are no servers to empty.
    void TearDown() override {
        fs::remove_all(m_dir);
        if (MailServers::Available()) {
            EmptyMaildropThroughPop3(User());
        }
    }
    static const MailUser& User() { return MaildropUser("pop3cancel"); }

    std::string Environment() const {
        return "KORVEL_PROGRESS_DELAY_MS=0 KORVEL_PASSWORD=" + ShellQuote(User().password) + " ";
    }
    std::string RetrieveWords() const {
        return " pop3 retrieve 1 --auth user --dir " + ShellQuote((m_dir / "out").string()) +
               " --server " + MailServers::Pop3Host() + " --port " +
               std::to_string(MailServers::Pop3Port()) + " --user " + User().name;
    }
    std::string SendWords() const {
        return " send --server " + MailServers::SmtpHost() + " --port " +
               std::to_string(MailServers::SmtpPort()) + " --from " + MailServers::User(0).address +
               " --to " + User().address + " --subject big --body-file " +
               ShellQuote(m_body.string());
    }

    fs::path m_dir;
    fs::path m_body;
};

TEST_F(ProgressLine, DrawnFromTheLibrarysReportsUnderATerminal) {
    struct Case {
        const char* name;
        std::string words;
        std::string start;
        bool sizeKnown;
    };
    const Case cases[] = {
        {"pop3 retrieve", RetrieveWords(), "korvel: receiving ", true},
        {"send", SendWords(), "korvel: sending ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TerminalRun run = RunUnderTerminal(Environment() + ShellQuote(ToolPath()) + c.words);
        ASSERT_EQ(run.exitStatus, 0) << run.screen.substr(0, 2000);
        const std::string last = LastProgressLine(run.screen);
        ASSERT_EQ(last.rfind(c.start, 0), 0U) << EscapeBytes(run.screen.substr(0, 400));
        if (c.sizeKnown) {
            // The server stated the size: the last line shows all of it.
            EXPECT_NE(last.find(" of 3.0 MB (100%)"), std::string::npos) << last;
        } else {
            EXPECT_NE(last.find("3.0 MB,"), std::string::npos) << last;
        }
        EXPECT_NE(last.find(" MB/s"), std::string::npos) << last;
    }
}

TEST_F(ProgressLine, NotDrawnWithoutATerminal) {
    const ToolRun run = RunTool(RetrieveWords().substr(1), Environment());
    ASSERT_EQ(run.exitStatus, 0) << run.All();
    EXPECT_EQ(run.errors.find("korvel: receiving"), std::string::npos) << run.errors;
}

}  // namespace
}  // namespace Korvel::Test
