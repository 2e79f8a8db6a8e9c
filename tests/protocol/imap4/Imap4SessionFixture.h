// What the IMAP protocol tests share: an Imap4 component aimed at a scripted
// loopback server, the messages it shows, and the greeting every script opens with.
#pragma once

#include <korvel/Imap4.h>
#include <korvel/Platform.h>

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

#include "imap4/Imap4EngineAccess.h"
#include "support/ScriptedServer.h"

namespace Korvel::Test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Every receive is bounded, so a client waiting for a line the script never
/// sends fails instead of hanging the test program.
inline constexpr int32_t kGuardReceiveTimeOut = 5000;

/// The greeting line of every script.
inline constexpr const char* kGreeting = "S: * OK [CAPABILITY IMAP4rev1] ready\n";

class Imap4SessionTest : public ::testing::Test {
  protected:
    Imap4SessionTest() {
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        imap.SetReceiveTimeOut(kGuardReceiveTimeOut);
    }
    ~Imap4SessionTest() override { SetMessageBoxHandler({}); }

    void Aim(const ScriptedServer& server) {
        imap.SetRemoteHost(ScriptedServer::host());
        imap.SetRemotePort(static_cast<int16_t>(server.port()));
    }
    /// Aims at `server` and connects.
    void Open(const ScriptedServer& server) {
        Aim(server);
        ASSERT_EQ(imap.Connect(), 0);
    }

    Imap4Core& engine() { return *Imap4EngineAccess::Engine(imap); }

    /// The number prefixes ("IM013") of the messages shown so far.
    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    Imap4 imap;
    std::vector<std::string> shown;
};

/// A script: the greeting, then `dialogue`, then the connection stays open.
inline Script Greeted(std::string_view dialogue) {
    Script script = Dialogue(kGreeting);
    script.Dialogue(dialogue);
    return script;
}

/// Parameterised tests name a case by its label.
template <typename Case>
std::string LabelOf(const ::testing::TestParamInfo<Case>& info) {
    return info.param.label;
}

}  // namespace Korvel::Test
