// What the sending tests share: a component set up for one plain message, the
// server dialogue pieces every transaction has, and the texts of the messages the
// sending operations show.
#pragma once

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "platform/File.h"
#include "smtp/SmtpEngineAccess.h"
#include "support/FixedTime.h"
#include "support/ScriptedServer.h"

namespace Korvel::Test {

/// Every receive is bounded, so a client waiting for a line the script never
/// sends fails instead of hanging the test program.
inline constexpr int32_t kSendGuardReceiveTimeOut = 5000;

/// The greeting and the HELO exchange of a client without credentials or DSN.
inline constexpr const char* kHeloOpening =
    "S: 220 mail.example ESMTP\n"
    "C: HELO client.example\n"
    "S: 250 mail.example\n";

/// MAIL FROM, one RCPT TO and DATA, each accepted.
inline constexpr const char* kEnvelope =
    "C: MAIL FROM:<taro@example.test>\n"
    "S: 250 2.1.0 Ok\n"
    "C: RCPT TO:<hanako@example.test>\n"
    "S: 250 2.1.5 Ok\n"
    "C: DATA\n"
    "S: 354 End data with <CR><LF>.<CR><LF>\n";

/// The reply to the final "." and an orderly QUIT.
inline constexpr const char* kAcceptAndQuit =
    "S: 250 2.0.0 Ok: queued as 4711\n"
    "C: QUIT\n"
    "S: 221 2.0.0 Bye\n";

/// A whole accepted message whose DATA lines are captured in slot "data".
inline Script AcceptedMessage(const char* opening = kHeloOpening) {
    return Dialogue(opening)
        .Dialogue(kEnvelope)
        .CaptureData("data")
        .Dialogue(kAcceptAndQuit)
        .Close();
}

class SendTest : public testing::Test {
  protected:
    SendTest() {
        SetMessageBoxHandler([this](const std::string& text, int32_t) { shown.push_back(text); });
        smtp.SetReceiveTimeOut(kSendGuardReceiveTimeOut);
        smtp.SetDomainAddress("client.example");
        smtp.SetFrom("taro@example.test");
        smtp.SetTo(std::vector<std::string>{"hanako@example.test"});
        smtp.SetDocInput("Hello");
    }
    ~SendTest() override {
        SetMessageBoxHandler({});
        Platform::SetClockOverride({});
        Platform::SetFileFaultHook({});
    }

    void Aim(const ScriptedServer& server) {
        smtp.SetRemoteHost(ScriptedServer::host());
        smtp.SetRemotePort(static_cast<int16_t>(server.port()));
    }

    SmtpCore& engine() { return *SmtpEngineAccess::Engine(smtp); }

    /// The prefix ("ME181") of every message shown so far.
    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    /// Connects, sends one message and quits; the status of SendMessage.
    int16_t ConnectSendQuit(ScriptedServer& server) {
        Aim(server);
        if (smtp.Connect() != 0) {
            ADD_FAILURE() << "Connect failed";
            return -1;
        }
        const int16_t status = smtp.SendMessage();
        if (smtp.IsConnected()) {
            smtp.Quit();
        }
        return status;
    }

    /// A fixed local time (Tuesday 5 March 2024, 14:03:09) and zone bias.
    static void FixClock(int32_t biasMinutes, int day = 5, int weekday = 2) {
        Platform::SetClockOverride({
            .tickCount = [] { return 1234U; },
            .localTime = [day, weekday] { return FixedLocalTime(day, weekday); },
            .timeZoneBias = [biasMinutes] { return biasMinutes; },
        });
    }

    Smtp smtp;
    std::vector<std::string> shown;  // UTF-8 texts, in the order shown
};

/// The header lines of a captured DATA block: up to its first empty line.
inline std::vector<std::string> HeaderLines(const std::string& data) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < data.size()) {
        const size_t end = data.find("\r\n", start);
        if (end == std::string::npos || end == start) {
            break;
        }
        lines.push_back(data.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

/// The body of a captured DATA block: what follows its first empty line.
inline std::string BodyOf(const std::string& data) {
    const size_t blank = data.find("\r\n\r\n");
    return blank == std::string::npos ? std::string() : data.substr(blank + 4);
}

inline const std::string kText151 = "ME151 ファイルにアクセス権限がありません。";
inline const std::string kText152 = "ME152 ファイル名（DocInFileName）の指定に誤りがあります。";
inline std::string Text155(int error) {
    return "ME155 ファイルの読み込み時にエラーが発生しました。（" + std::to_string(error) + ")";
}
inline std::string Text177(int code) {
    return "ME177 メールの送付に失敗しました。（サーバー返却値:" + std::to_string(code) + "）";
}
inline std::string Text181(const std::string& address) {
    return "ME181 宛先（" + address + "）は、存在しません。";
}

}  // namespace Korvel::Test
