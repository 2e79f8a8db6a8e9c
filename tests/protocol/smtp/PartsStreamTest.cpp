// Parts added from files are read from them while they are sent: the file kept
// open since the part was added goes out whole even after it was removed, and
// a file that shrank (Base64, quoted-printable or text) fails with 155 without a
// cut message being delivered (the connection is closed without a "."). The body
// file streams the same way.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "codec/CUtil.h"
#include "platform/CodePage.h"
#include "protocol/smtp/PartsFixture.h"
#include "support/SmtpSink.h"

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

// Quoted-printable too: the same lines whether the file is still there or not.
TEST_F(StreamedParts, AQuotedPrintableFileRemovedAfterItWasAddedGoesOutAsIfKept) {
    const std::string bytes = Bytes(3 * 58368 + 100);
    std::vector<std::string> sent;
    for (const bool remove : {false, true}) {
        const std::string path = WriteFile(remove ? "gone.xyzzy" : "kept.xyzzy", bytes);
        ScriptedServer server{AcceptedMessage()};
        ASSERT_TRUE(ConnectTo(server));
        ASSERT_EQ(Attach(path, std::nullopt, "quoted-printable"), 0);
        if (remove) {
            std::filesystem::remove(path);
        }
        EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
        smtp.Quit();
        if (!server.Finish()) {
            return;
        }
        const std::string data = server.capture("data");
        sent.push_back(data.substr(data.find("quoted-printable\r\n")));
    }
    EXPECT_GT(sent[0].size(), bytes.size());
    EXPECT_EQ(sent[0].substr(sent[0].find("\r\n\r\n")), sent[1].substr(sent[1].find("\r\n\r\n")));
}

TEST_F(StreamedParts, AFileThatShrankFailsWith155AndDeliversNothing) {
    const struct {
        const char* file;
        Smtp::OptionalString type;
        Smtp::OptionalString encoding;
    } cases[] = {
        {"shrinks.bin", std::nullopt, std::nullopt},
        {"shrinks.xyzzy", std::nullopt, "quoted-printable"},
        {"shrinks.txt", "text/plain", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        shown.clear();
        // Inside DATA the connection is closed: the server sees no "." after it.
        ScriptedServer server{Dialogue(kHeloOpening).Dialogue(kEnvelope).Close()};
        const std::string path = WriteFile(c.file, Bytes(70000));
        ASSERT_TRUE(ConnectTo(server));
        ASSERT_EQ(Attach(path, c.type, c.encoding), 0);
        std::ofstream(path, std::ios::binary | std::ios::trunc) << "abc";
        EXPECT_EQ(smtp.SendMessage(), 155);
        EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME155"}));
        EXPECT_EQ(smtp.LastOSError(), EIO);
        EXPECT_FALSE(smtp.IsConnected());
        EXPECT_EQ(engine().m_sPartNum, 1) << "the part stays pending";
        engine().ReleaseAllParts();
        server.Finish();
    }
}

/// About `size` bytes of UTF-8 mail text: Japanese and ASCII words, half-width
/// katakana, lines of 0 to 2,400 characters (cut at 998 bytes on the wire), some
/// beginning with ".", ended by CR LF, LF or CR.
std::string MailText(size_t size) {
    const char* const words[] = {"会議は", "十時から", "です。", " meeting ", "ｶﾀｶﾅ", "42"};
    const char* const ends[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (size_t i = 0; text.size() < size; ++i) {
        if (i % 5 == 0) {
            text += ".";
        }
        for (size_t w = 0; w < (i * 53) % 700; ++w) {
            text += words[(i + w) % std::size(words)];
        }
        text += ends[i % std::size(ends)];
    }
    return text;
}

// A body file is read and converted while it is sent: what arrives is what the
// same text given as DocInput gives, in every charset a host file may have, in a
// plain message and before an attachment.
TEST_F(StreamedParts, ABodyFileGoesOutAsTheSameTextGivenAsDocInput) {
    const std::string text = MailText(250000);
    const struct {
        const char* label;
        std::string bytes;
        bool attachment;
    } cases[] = {
        {"UTF-8", text, false},
        {"Shift-JIS", Platform::Utf8ToCp932(text), false},
        {"UTF-8 with a byte order mark", "\xEF\xBB\xBF" + text, false},
        {"UTF-8 before an attachment", text, true},
    };
    const std::string attached = WriteFile("a.bin", Bytes(1000));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> sent;
        for (const bool fromFile : {true, false}) {
            ScriptedServer server{AcceptedMessage()};
            ASSERT_TRUE(ConnectTo(server));
            if (c.attachment) {
                ASSERT_EQ(Attach(attached), 0);
            }
            smtp.SetDocInType(fromFile ? tkDocInFileName : tkDocInProperty);
            smtp.SetDocInFileName(WriteFile("body.txt", c.bytes));
            smtp.SetDocInput(text);
            EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
            smtp.Quit();
            if (!server.Finish()) {
                return;
            }
            sent.push_back(server.capture("data"));
        }
        EXPECT_GT(sent[0].size(), text.size() / 2);
        EXPECT_EQ(sent[0], sent[1]);
    }
}

TEST_F(StreamedParts, ABodyFileThatShrinksWhileSentFailsWith155AndDeliversNothing) {
    const std::string path = WriteFile("shrinking-body.txt", MailText(100000));
    smtp.SetDocInType(tkDocInFileName);
    smtp.SetDocInFileName(path);
    // The file is cut when DATA arrives: after it was read through, before it is
    // sent. The connection then closes without a ".".
    ScriptedServer server{Dialogue(kHeloOpening)
                              .Dialogue("C: MAIL FROM:<taro@example.test>\nS: 250 ok\n"
                                        "C: RCPT TO:<hanako@example.test>\nS: 250 ok\n")
                              .ExpectLineThat(
                                  [&path](std::string_view line) {
                                      std::ofstream(path, std::ios::binary | std::ios::trunc)
                                          << "abc";
                                      return line == "DATA";
                                  },
                                  "DATA, the body file cut meanwhile")
                              .Dialogue("S: 354 go\n")
                              .Close()};
    ASSERT_TRUE(ConnectTo(server));
    EXPECT_EQ(smtp.SendMessage(), 155);
    EXPECT_EQ(ShownNumbers(), (std::vector<std::string>{"ME155"}));
    EXPECT_EQ(smtp.LastOSError(), EIO);
    EXPECT_FALSE(smtp.IsConnected());
    server.Finish();
}

// Split into message/partial fragments, a body file is measured and sent from
// the file as the same text given as DocInput is: the same fragments, cut at the
// same places (and an attachment after it).
TEST_F(StreamedParts, ASplitBodyFileGivesTheFragmentsOfTheSameTextAsDocInput) {
    const std::string text = MailText(150000);
    const std::string attached = WriteFile("a.bin", Bytes(30000));
    for (const bool attachment : {false, true}) {
        SCOPED_TRACE(attachment ? "with an attachment" : "plain");
        std::vector<std::vector<std::string>> sent;
        for (const bool fromFile : {true, false}) {
            SmtpSinkOptions options;
            options.keepMessages = true;
            SmtpSink sink(options);
            smtp.SetRemoteHost("127.0.0.1");
            smtp.SetRemotePort(static_cast<int16_t>(sink.port()));
            smtp.SetMessagePartial(tkMsgPartial);
            ASSERT_EQ(smtp.Connect(), 0);
            if (attachment) {
                ASSERT_EQ(Attach(attached), 0);
            }
            smtp.SetDocInType(fromFile ? tkDocInFileName : tkDocInProperty);
            smtp.SetDocInFileName(WriteFile("split-body.txt", text));
            smtp.SetDocInput(text);
            EXPECT_EQ(smtp.SendMessage(), 0) << testing::PrintToString(shown);
            EXPECT_EQ(smtp.Quit(), 0);
            sent.push_back(sink.messages());
        }
        EXPECT_GT(sent[0].size(), 3U) << "split into fragments";
        EXPECT_EQ(sent[0], sent[1]);
    }
}

}  // namespace
}  // namespace Korvel::Test
