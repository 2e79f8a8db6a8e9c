// What the SMTP session tests share: an Smtp component aimed at a scripted
// loopback server, the messages it shows, and bounded timing checks.
#pragma once

#include <korvel/Platform.h>
#include <korvel/Smtp.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "smtp/SmtpEngineAccess.h"
#include "support/ScriptedServer.h"

namespace Korvel::Test {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

/// Every receive of these tests is bounded, so a client that waits for a line the
/// script never sends fails instead of hanging the test program.
inline constexpr int32_t kGuardReceiveTimeOut = 5000;

/// Upper bound for operations that wait out a time-out: generous for a loaded
/// machine, far below anything a missing time-out would take.
inline constexpr milliseconds kGenerousBound{8000};

class SmtpSessionTest : public ::testing::Test {
  protected:
    SmtpSessionTest() {
        SetMessageBoxHandler([this](const std::string& text, int32_t style) {
            shown.push_back(text);
            styles.push_back(style);
        });
        smtp.SetReceiveTimeOut(kGuardReceiveTimeOut);
    }
    ~SmtpSessionTest() override { SetMessageBoxHandler({}); }

    void Aim(const ScriptedServer& server) { Aim(server.port()); }
    void Aim(std::uint16_t port) {
        smtp.SetRemoteHost(ScriptedServer::host());
        smtp.SetRemotePort(static_cast<int16_t>(port));
    }

    SmtpCore& engine() { return *SmtpEngineAccess::Engine(smtp); }

    /// The prefix ("ME108") of every message shown so far.
    std::vector<std::string> ShownNumbers() const {
        std::vector<std::string> numbers;
        for (const std::string& text : shown) {
            numbers.push_back(text.substr(0, text.find(' ')));
        }
        return numbers;
    }

    /// Pretends that `count` attachment parts are pending.
    void AddPendingParts(int count) {
        for (int slot = 0; slot < count; ++slot) {
            engine().m_PartHeaders[slot] = "Content-Type: application/octet-stream";
            engine().m_lPartSize[slot] = 40;
        }
        engine().m_sPartNum = static_cast<int16_t>(count);
        engine().m_sAttachCount = static_cast<int16_t>(count);
        engine().m_bMime = 1;
    }

    Smtp smtp;
    std::vector<std::string> shown;  // UTF-8 texts, in the order shown
    std::vector<int32_t> styles;
};

/// The message table's texts the session shows, with their numbers filled in.
inline std::string Text106(int32_t error) {
    return "ME106 ホスト（RemoteHost）との接続に失敗しました。（" + std::to_string(error) + "）";
}
inline std::string Text111(int32_t error) {
    return "ME111 受信中にエラーが発生しました。（" + std::to_string(error) + "）";
}
inline std::string Text112(int32_t error) {
    return "ME112 送信中にエラーが発生しました。（" + std::to_string(error) + "）";
}
inline const std::string kText101 = "ME101 既に初期化されています。";
inline const std::string kText108 = "ME108 ホスト（RemoteHost）との接続に失敗しました。";
inline const std::string kText121 = "ME121 初期化されていません。";
inline const std::string kText133 = "ME133 終了処理に失敗しました。";
inline const std::string kText161 = "ME161 ホスト（RemoteHost）からの応答がありません。";

}  // namespace Korvel::Test
