// The trace file a POP3 and an IMAP exchange leave, byte for byte: the transport's
// entries written through the library's trace log.
#include <gtest/gtest.h>
#include <korvel/Values.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/Trace.h"
#include "foundation/transport/Transport.h"
#include "support/ScriptedServer.h"

namespace Korvel::Test {
namespace {

// A sink that writes what the transport traces as an engine's TraceOut does.
class FileSink final : public TransportSink {
  public:
    explicit FileSink(const std::filesystem::path& file) : m_file(file.string().c_str()) {}
    void TraceTransport(std::string_view text) override {
        AppendTraceEntry(tkTraceToFile, m_file, text);
    }
    void ShowTransportMessage(int16_t /*number*/, int32_t /*argument*/) override {}

  private:
    CString m_file;
};

class TraceFile : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "korvel-trace-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    std::filesystem::path File() const { return m_dir / "trace.log"; }
    std::string Contents() const {
        std::ifstream in(File(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    template <typename T>
    static void Connect(T& transport, const ScriptedServer& server) {
        transport.m_RemoteHost = ScriptedServer::host();
        transport.m_sRemotePort = static_cast<int16_t>(server.port());
        ASSERT_EQ(transport.OpenConnection(), 0);
    }

  private:
    std::filesystem::path m_dir;
};

TEST_F(TraceFile, Pop3ExchangeWithACountedBlock) {
    ScriptedServer server{Script()
                              .SendLine("+OK POP3 ready")
                              .ExpectLine("RETR 1")
                              .Send("+OK 9 octets\r\nSubject\r\n.\r\n")
                              .Close()};
    FileSink sink(File());
    Pop3Transport transport(&sink);
    Connect(transport, server);

    ASSERT_STREQ(transport.ReceiveMsg(), "+OK POP3 ready");
    ASSERT_EQ(transport.Send("RETR 1", 6), 0);
    ASSERT_EQ(transport.Send("\r\n", 2), 0);
    ASSERT_STREQ(transport.ReceiveMsg(), "+OK 9 octets");
    std::array<char, 16> block{};
    ASSERT_EQ(transport.RecvUpTo(block.data(), 9), 0);
    ASSERT_STREQ(transport.ReceiveMsg(), ".");
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());

    // The sent CR LF is an empty entry; the block ends in CR LF and gets no other.
    EXPECT_EQ(EscapeBytes(Contents()), EscapeBytes("+OK POP3 ready\r\n"
                                                   "RETR 1\r\n"
                                                   "\r\n"
                                                   "+OK 9 octets\r\n"
                                                   "Subject\r\n"
                                                   ".\r\n"));
}

TEST_F(TraceFile, ImapExchangeLeavesTheGreetingOut) {
    ScriptedServer server{Script()
                              .SendLine("* OK IMAP ready")
                              .Expect("tk1 NOOP\r\n")
                              .Send("* 2 EXISTS\r\ntk1 OK done\r\n")
                              .Close()};
    FileSink sink(File());
    Imap4Transport transport(&sink);
    Connect(transport, server);

    ASSERT_STREQ(transport.ReceiveMsg(), "* OK IMAP ready");
    ASSERT_EQ(transport.Send("tk1 NOOP\r\n"), 0);
    std::array<char, 64> line{};
    ASSERT_EQ(transport.RecvLine(line.data(), 64), 0);
    ASSERT_EQ(transport.RecvLine(line.data(), 64), 0);
    transport.CloseConnection();
    EXPECT_TRUE(server.Finish());

    // Lines traced with their own CR LF are not given a second one.
    EXPECT_EQ(EscapeBytes(Contents()), EscapeBytes("tk1 NOOP\r\n"
                                                   "* 2 EXISTS\r\n"
                                                   "tk1 OK done\r\n"));
}

}  // namespace
}  // namespace Korvel::Test
