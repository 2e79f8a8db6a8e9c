// The SMTP session against the real Postfix of scripts/mail-servers.sh: connect,
// NOOP and QUIT (also behind a greeting of two lines), a second Connect on a
// connected component, and a port where nothing listens.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/MailServers.h"

namespace Korvel::Test {
namespace {

namespace fs = std::filesystem;

// A loopback port below 32768 (RemotePort is a signed 16-bit number) on which
// nothing listens: bound once to make sure it is free, then closed.
std::optional<std::uint16_t> ClosedPortBelow32768() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return std::nullopt;
    }
    std::optional<std::uint16_t> found;
    const auto first = static_cast<std::uint16_t>(20000 + getpid() % 10000);
    for (std::uint16_t port = first; port < first + 500 && !found; ++port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): the sockets API
        if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
            found = port;
        }
    }
    close(fd);
    return found;
}

class SmtpSessionIntegration : public ::testing::Test {
  protected:
    void SetUp() override {
        KORVEL_REQUIRE_MAIL_SERVERS();
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        Aim(MailServers::SmtpPort());
        smtp.SetReceiveTimeOut(10000);
        smtp.SetSendTimeOut(10000);
        smtp.SetConnectTimeOut(10000);
    }
    void TearDown() override {
        SetMessageBoxHandler({});
        if (!traceDir.empty()) {
            fs::remove_all(traceDir);
        }
    }

    void Aim(std::uint16_t port) {
        smtp.SetRemoteHost(MailServers::SmtpHost());
        smtp.SetRemotePort(static_cast<int16_t>(port));
    }

    // Turns the trace on into a fresh file and returns its path.
    std::string TraceToFile() {
        std::string pattern = (fs::temp_directory_path() / "korvel-smtp-it-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed";
            return {};
        }
        traceDir = pattern;
        std::string path = (traceDir / "trace.log").string();
        smtp.SetTraceOption(tkTraceToFile);
        smtp.SetTraceFileName(path);
        return path;
    }

    static std::vector<std::string> Lines(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            lines.push_back(line);
        }
        return lines;
    }

    Smtp smtp;
    std::vector<std::string> shown;
    fs::path traceDir;
};

TEST_F(SmtpSessionIntegration, ConnectNoopQuit) {
    const std::string trace = TraceToFile();
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_TRUE(smtp.IsConnected());
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_TRUE(shown.empty());

    const std::vector<std::string> lines = Lines(trace);
    ASSERT_EQ(lines.size(), 7U);
    EXPECT_EQ(lines[0].rfind("220 " + MailServers::Hostname(), 0), 0U) << lines[0];
    EXPECT_EQ(lines[1], "NOOP");
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3].rfind("250 ", 0), 0U) << lines[3];
    EXPECT_EQ(lines[4], "QUIT");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6].rfind("221 ", 0), 0U) << lines[6];
}

TEST_F(SmtpSessionIntegration, AGreetingOfTwoLinesIsReadWholeBeforeTheFirstCommand) {
    Aim(MailServers::SmtpMultilinePort());
    const std::string trace = TraceToFile();
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    EXPECT_TRUE(shown.empty());

    const std::vector<std::string> lines = Lines(trace);
    ASSERT_GE(lines.size(), 3U);
    EXPECT_EQ(lines[0].rfind("220-", 0), 0U) << lines[0];
    EXPECT_EQ(lines[1].rfind("220 ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2], "NOOP") << "NOOP waited for the last greeting line";
    EXPECT_EQ(lines.back().rfind("221 ", 0), 0U) << lines.back();
}

TEST_F(SmtpSessionIntegration, ASecondConnectIsRefusedWith101AndTheSessionGoesOn) {
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Connect(), 101);
    EXPECT_TRUE(smtp.IsConnected());
    EXPECT_EQ(smtp.Noop(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
    ASSERT_EQ(shown.size(), 1U);
    EXPECT_EQ(shown[0], "ME101 既に初期化されています。");
}

TEST_F(SmtpSessionIntegration, AClosedPortIsRefusedWith106And10061) {
    const std::optional<std::uint16_t> port = ClosedPortBelow32768();
    ASSERT_TRUE(port.has_value()) << "no free loopback port below 32768";
    Aim(*port);
    EXPECT_EQ(smtp.Connect(), 106);
    EXPECT_EQ(smtp.LastSockError(), 10061);
    EXPECT_FALSE(smtp.IsConnected());
    EXPECT_EQ(smtp.Noop(), 121);

    // The component connects normally afterwards.
    Aim(MailServers::SmtpPort());
    ASSERT_EQ(smtp.Connect(), 0);
    EXPECT_EQ(smtp.Quit(), 0);
}

}  // namespace
}  // namespace Korvel::Test
