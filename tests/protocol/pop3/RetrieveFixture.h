// Shared set-up of the retrieval tests: a Pop3 component logged in to a scripted
// server, a scratch output folder, captured message boxes, and helpers that turn a
// message written with "\n" into a dot-stuffed RETR response.
#pragma once

#include <gtest/gtest.h>
#include <korvel/Platform.h>
#include <korvel/Pop3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/ScriptedServer.h"

namespace Korvel::Test {

/// `text` with every "\n" as CR LF.
inline std::string Crlf(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\n') {
            out += "\r\n";
        } else {
            out += c;
        }
    }
    return out;
}

/// A RETR (or TOP) response for the message `text` ("\n" line ends): the status
/// line, the lines dot-stuffed, and the terminator.
inline std::string Response(std::string_view text, std::string_view status = "+OK") {
    std::string out(status);
    out += "\r\n";
    const std::string crlf = Crlf(text);
    size_t p = 0;
    while (p < crlf.size()) {
        const size_t e = crlf.find("\r\n", p);
        const size_t end = e == std::string::npos ? crlf.size() : e + 2;
        if (crlf[p] == '.') {
            out += '.';
        }
        out.append(crlf, p, end - p);
        p = end;
    }
    if (!out.ends_with("\r\n")) {
        out += "\r\n";
    }
    return out + ".\r\n";
}

inline constexpr const char* kLogin =
    "S: +OK POP3 ready\nC: USER taro\nS: +OK\nC: PASS secret\nS: +OK\nC: STAT\nS: +OK 2 320\n";
inline constexpr const char* kQuit = "C: QUIT\nS: +OK bye\n";

class RetrieveTest : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-retr-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
        pop3.SetDocOutFilePath(dir.string() + "/");
        pop3.SetDocOutFileName((dir / "doc.txt").string());
        pop3.SetUserID("taro");
        pop3.SetPassword("secret");
        SetMessageBoxHandler(
            [this](const std::string& text, int32_t) { messages.push_back(text); });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        std::filesystem::remove_all(dir);
    }

    /// Connects and logs in to `server`.
    void Login(ScriptedServer& server) {
        pop3.SetRemoteHost(std::string(ScriptedServer::host()));
        pop3.SetRemotePort(static_cast<int16_t>(server.port()));
        ASSERT_EQ(pop3.Connect(), 0);
        ASSERT_EQ(pop3.Authenticate(), 0);
    }

    std::string Read(const std::string& name) const {
        std::ifstream in(dir / name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(dir / name); }

    Pop3 pop3;
    std::filesystem::path dir;
    std::vector<std::string> messages;
};

/// A server that logs in, answers `command` with `response` and then QUIT.
inline Script OneExchange(const std::string& command, const std::string& response) {
    Script s = Dialogue(kLogin);
    s.ExpectLine(command).Send(response).Dialogue(kQuit).Close();
    return s;
}

}  // namespace Korvel::Test
