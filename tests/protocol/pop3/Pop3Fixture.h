// What the POP3 protocol tests share: a Pop3 component aimed at a scripted server,
// with every receive bounded and the messages it shows captured, and the dialogue
// pieces of a login.
#pragma once

#include <korvel/Platform.h>
#include <korvel/Pop3.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pop3/Pop3EngineAccess.h"
#include "support/ScriptedServer.h"

namespace Korvel::Test {

/// A greeting without an APOP timestamp, USER/PASS accepted and a STAT of two
/// messages.
inline constexpr const char* kUserPassLogin =
    "S: +OK POP3 ready\n"
    "C: USER taro\n"
    "S: +OK\n"
    "C: PASS taro-pass\n"
    "S: +OK logged in\n"
    "C: STAT\n"
    "S: +OK 2 320\n";

inline constexpr const char* kQuit =
    "C: QUIT\n"
    "S: +OK bye\n";

class Pop3Test : public testing::Test {
  protected:
    Pop3Test() {
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        pop3.SetRemoteHost(ScriptedServer::host());
        pop3.SetReceiveTimeOut(5000);
        pop3.SetUserID("taro");
        pop3.SetPassword("taro-pass");
    }
    ~Pop3Test() override { SetMessageBoxHandler({}); }

    void Aim(const ScriptedServer& server) {
        pop3.SetRemotePort(static_cast<int16_t>(server.port()));
    }

    /// Connects and logs in; false (with a failure recorded) when either fails.
    bool LogIn(const ScriptedServer& server) {
        Aim(server);
        const int16_t connected = pop3.Connect();
        EXPECT_EQ(connected, 0);
        if (connected != 0) {
            return false;
        }
        const int16_t authenticated = pop3.Authenticate();
        EXPECT_EQ(authenticated, 0);
        return authenticated == 0;
    }

    /// The number prefix ("PE1132") of every message shown so far.
    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    Pop3Core& engine() { return Pop3EngineAccess::Engine(pop3); }

    Pop3 pop3;
    std::vector<std::string> shown;
};

/// A script: the login of kUserPassLogin, then `rest`, then QUIT and close.
inline Script LoggedIn(const std::string& rest) {
    return Dialogue(std::string(kUserPassLogin) + rest + kQuit).Close();
}

}  // namespace Korvel::Test
