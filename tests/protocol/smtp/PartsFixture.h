// What the attachment, partial-sending and SendMail tests share: the sending
// fixture with a fixed clock (so the boundary and the partial id are known), a
// folder of part files, and the texts those operations show.
#pragma once

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"
#include "protocol/smtp/SendFixture.h"

namespace Korvel::Test {

/// The boundary of a message composed at the fixed clock time.
inline const std::string kBoundary = "Multipart_Tue_Mar__5_14:03:09_2024-1";
inline const std::string kDelimiter = "--" + kBoundary;

inline const std::string kText191 = "ME191 マルチパートで設定できる最大数をオーバーしました。";
inline const std::string kText192 = "ME192 マルチパートの番号の指定に誤りがあります。";
inline const std::string kText193 = "ME193 パラメータのデータ型が不正です。";
inline const std::string kText153 = "ME153 プロパティ（DocInput）が空です。";
inline const std::string kText121 = "ME121 初期化されていません。";

/// Bytes 0, 7, 14, ... (mod 256): binary content with every byte value.
inline std::string BinaryBytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 7) & 0xFF);
    }
    return bytes;
}

/// UTF-8 text as the CP932 bytes a Japanese file holds.
inline std::string ShiftJis(std::string_view utf8) {
    return Platform::Utf8ToCp932(utf8);
}

class PartsTest : public SendTest {
  protected:
    PartsTest() {
        static std::atomic<int> counter{0};
        m_dir = std::filesystem::temp_directory_path() /
                ("korvel-parts-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::filesystem::create_directories(m_dir);
        FixClock(-540);
    }
    ~PartsTest() override {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }

    /// Writes `bytes` to `name` in the test folder; its path.
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const std::filesystem::path path = m_dir / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    /// Connects to `server` (ADD_FAILURE when that fails).
    bool ConnectTo(ScriptedServer& server) {
        Aim(server);
        if (smtp.Connect() != 0) {
            ADD_FAILURE() << "Connect failed";
            return false;
        }
        return true;
    }

    /// Adds the file `path` as an attachment; the status.
    int16_t Attach(const std::string& path, Smtp::OptionalString type = std::nullopt,
                   Smtp::OptionalString encoding = std::nullopt) {
        smtp.SetDocInType(tkDocInFileName);
        smtp.SetDocInFileName(path);
        int16_t number = 0;
        const int16_t status = smtp.SendMultiMessage(number, std::move(type), std::move(encoding));
        smtp.SetDocInType(tkDocInProperty);
        return status;
    }

    std::filesystem::path m_dir;
};

}  // namespace Korvel::Test
