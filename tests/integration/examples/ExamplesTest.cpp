// The programs of examples/ (the README's), run as processes against the real
// Postfix and Dovecot: what each prints, and what reached the servers. They log in
// as the README's users, taro and hanako, and find their own messages by subject.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/MailServers.h"
#include "support/ToolRunner.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

/// An example program of this build: examples/NAME beside the tests folder.
std::string ExamplePath(const std::string& name) {
    const fs::path self = fs::read_symlink("/proc/self/exe");
    return (self.parent_path().parent_path() / "examples" / name).string();
}

struct ExampleCase {
    std::string program;
    std::string arguments;
    std::vector<std::string> printed;  // each appears in the standard output
    std::string delivered;             // "": nothing is sent; else a new message to
                                       // hanako holds these bytes
};

TEST(Examples, EachRunsAgainstTheLocalServersAsTheReadmeShows) {
    KORVEL_REQUIRE_MAIL_SERVERS();
    const fs::path folder =
        fs::temp_directory_path() / ("korvel-examples-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const fs::path report = folder / "報告書.pdf";
    std::ofstream(report, std::ios::binary) << "%PDF-1.4\n% a stand-in\n%%EOF\n";

    const std::string host = MailServers::SmtpHost();
    const MailUser& hanako = MailServers::User(1);
    const std::vector<ExampleCase> cases = {
        {"smtp_send",
         host + " " + std::to_string(MailServers::SmtpSubmitPort()),
         {"status 0\n"},
         // 会議の件 as an ISO-2022-JP encoded word
         "GyRCMnE1RCRON28bKEI="},
        {"send_mail",
         host + " " + std::to_string(MailServers::SmtpPort()) + " " + ShellQuote(report.string()),
         {"status 0\n"},
         "application/pdf"},
        {"pop3_list",
         MailServers::Pop3Host() + " " + std::to_string(MailServers::Pop3Port()),
         {"会議の件", "報告書を送ります"},
         ""},
        {"imap_mailboxes",
         MailServers::ImapHost() + " " + std::to_string(MailServers::ImapPort()),
         {"INBOX\n", "受信箱\n", " messages, "},
         ""},
    };
    for (const ExampleCase& example : cases) {
        SCOPED_TRACE(example.program + " " + example.arguments);
        ASSERT_TRUE(fs::exists(ExamplePath(example.program))) << ExamplePath(example.program);
        const MaildirSnapshot before = SnapshotMaildir(hanako.maildir);
        const ToolRun run = RunProgram(ExamplePath(example.program), example.arguments);
        EXPECT_EQ(run.exitStatus, 0) << run.All();
        for (const std::string& text : example.printed) {
            EXPECT_NE(run.output.find(text), std::string::npos) << text << " in:\n" << run.All();
        }
        if (!example.delivered.empty()) {
            EXPECT_TRUE(WaitForNewMessageContaining(hanako.maildir, before, example.delivered))
                << example.delivered;
        }
    }
    fs::remove_all(folder);
}

}  // namespace
}  // namespace Korvel::Test
