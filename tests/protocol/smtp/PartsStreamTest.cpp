// Base64 parts are read from their files while they are sent: the file kept
// open since the part was added goes out whole even after it was removed, and
// a file that shrank fails with 155 without a cut message being delivered
// (inside DATA the connection is closed without a "."; for a message held for
// one BDAT chunk nothing is sent at all).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "protocol/smtp/PartsFixture.h"

namespace Korvel::Test {
namespace {

/// `size` bytes that are not all alike.
std::string Bytes(size_t size) {
    std::string bytes(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
    return bytes;
}

/// The Base64 lines of `bytes` as they appear inside DATA.
std::string Base64Lines(const std::string& bytes) {
    int length = CUtil::Base64EncodeGetRequiredLength(static_cast<int>(bytes.size()),
                                                      CUtil::kBase64NoLineBreaks);
    std::string text(static_cast<size_t>(length), '\0');
    CUtil::Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), text.data(), &length,
                        CUtil::kBase64NoLineBreaks);
    text.resize(static_cast<size_t>(length));
    std::string lines;
    for (size_t at = 0; at < text.size(); at += 76) {
        lines += text.substr(at, 76) + "\r\n";
    }
    return lines;
}

class StreamedParts : public PartsTest {};

TEST_F(StreamedParts, AFileRemovedAfterItWasAddedStillGoesOutWhole) {
    // More than two read blocks of 57 x 1024 bytes, and a short last line.
    const std::string bytes = Bytes(3 * 58368 + 100);
    const std::string path = WriteFile("gone.bin", bytes);
    ScriptedServer server{AcceptedMessage()};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(path), 0);
    std::filesystem::remove(path);
    EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
    smtp.Quit();
    if (server.Finish()) {
        EXPECT_NE(server.capture("data").find("\r\n\r\n" + Base64Lines(bytes) + kDelimiter + "--"),
                  std::string::npos);
    }
}

struct ShrunkCase {
    const char* label;
    bool chunking;
    bool connectedAfter;
};

class ShrunkFile : public PartsTest, public testing::WithParamInterface<ShrunkCase> {};

TEST_P(ShrunkFile, FailsWith155AndDeliversNothing) {
    const ShrunkCase& c = GetParam();
    Script script;
    if (c.chunking) {
        smtp.SetUserID("taro");
        smtp.SetPassword("secret");
        // The message is composed before any command: only QUIT follows.
        script = Dialogue(
            "S: 220 mail.example\nC: EHLO client.example\n"
            "S: 250-mail.example\nS: 250-PIPELINING\nS: 250 CHUNKING\n"
            "C: QUIT\nS: 221 bye\n");
    } else {
        // Inside DATA the connection is closed: the server sees no "." after it.
        script = Dialogue(kHeloOpening).Dialogue(kEnvelope);
    }
    const std::string path = WriteFile("shrinks.bin", Bytes(5000));
    ScriptedServer server{script.Close()};
    ASSERT_TRUE(ConnectTo(server));
    ASSERT_EQ(Attach(path), 0);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "abc";
    EXPECT_EQ(smtp.SendMessage(), 155);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME155"}));
    EXPECT_EQ(smtp.LastOSError(), EIO);
    EXPECT_EQ(smtp.IsConnected(), c.connectedAfter);
    EXPECT_EQ(engine().m_sPartNum, 1) << "the part stays pending";
    if (smtp.IsConnected()) {
        EXPECT_EQ(smtp.Quit(), 0);
    }
    server.Finish();
}

INSTANTIATE_TEST_SUITE_P(Paths, ShrunkFile,
                         testing::Values(ShrunkCase{"InsideData", false, false},
                                         ShrunkCase{"HeldForOneChunk", true, true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace Korvel::Test
