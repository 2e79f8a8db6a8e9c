// A connected Imap4 component against a scripted server: the greeting, then the
// test's dialogue. Tags start at tk2 for the first command after Connect.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include <korvel/Imap4.h>

#include "support/ScriptedServer.h"

namespace Korvel::Test {

/// The script of a connection: the greeting, then `dialogue`.
inline Script Greeted(std::string_view dialogue = {}) {
    Script script = Dialogue("S: * OK IMAP4rev1 ready");
    script.Dialogue(dialogue);
    return script;
}

/// "{n}" CR LF and the bytes: a literal as a server sends it.
inline std::string Literal(std::string_view data) {
    return "{" + std::to_string(data.size()) + "}\r\n" + std::string(data);
}

class MessagesTest : public testing::Test {
  protected:
    /// Starts the server with `script` and connects the component to it.
    void Start(Script script) {
        m_server = std::make_unique<ScriptedServer>(std::move(script));
        imap.SetRemoteHost("127.0.0.1");
        imap.SetRemotePort(static_cast<int16_t>(m_server->port()));
        imap.SetShowErrorMessage(tkErrorMessageOff);
        imap.SetReceiveTimeOut(5000);
        ASSERT_EQ(imap.Connect(), 0);
    }
    /// Ends the dialogue and reports what did not go as scripted.
    bool Finish() { return m_server->Finish(); }
    /// What the client sent after the greeting.
    std::string Sent() const { return m_server->received(); }

    Imap4 imap;
    std::unique_ptr<ScriptedServer> m_server;
};

}  // namespace Korvel::Test
