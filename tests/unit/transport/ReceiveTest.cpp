// The receive side over a scripted stream: line boundaries, counted blocks, long
// lines and failures, whatever pieces the bytes arrive in.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "foundation/transport/Transport.h"
#include "platform/SocketErrors.h"
#include "support/ScriptedServer.h"
#include "unit/transport/TransportDoubles.h"

namespace Korvel::Test {
namespace {

// A line pattern whose every byte depends on its position, so a lost, doubled or
// reordered byte shows.
std::string Pattern(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) {
        text[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
    }
    return text;
}

// ---- The same bytes in any pieces -----------------------------------------

struct ReadLine {
    std::string expected;  // without CR LF
};
struct ReadImapLine {
    std::string expected;  // with CR LF
};
struct ReadBlock {
    std::string expected;
};
using ReadStep = std::variant<ReadLine, ReadImapLine, ReadBlock>;

const std::string kMixedBytes = std::string("220 ready\r\n") +
                                "abc\ndef\r\n" +        // a lone LF is data
                                "lone\rcr\r\n" +        // so is a lone CR
                                "\r\n" +                // an empty line
                                "x\r\r\n" +             // CR CR LF: the first CR is data
                                "BLOCK\r\n01234\r\n" +  // a counted block holding a CR LF
                                "* OK imap\r\n" +       // a line with its CR LF kept
                                std::string("nul\0in\r\n", 8) + "\r\nlast\r\n";

const std::vector<ReadStep> kMixedSteps = {
    ReadLine{"220 ready"},
    ReadLine{"abc\ndef"},
    ReadLine{"lone\rcr"},
    ReadLine{""},
    ReadLine{"x\r"},
    ReadBlock{"BLOCK\r\n01234\r\n"},
    ReadImapLine{"* OK imap\r\n"},
    ReadLine{std::string("nul\0in", 6)},
    ReadImapLine{"\r\n"},
    ReadLine{"last"},
};

class AnyDelivery : public ::testing::TestWithParam<Pieces> {};

TEST_P(AnyDelivery, LinesAndBlocksKeepTheirBoundaries) {
    ScriptedStream stream;
    stream.DeliverPieces(SplitIntoPieces(kMixedBytes, GetParam()));
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));

    for (const ReadStep& step : kMixedSteps) {
        if (const auto* line = std::get_if<ReadLine>(&step)) {
            const char* got = transport.ReceiveMsg();
            ASSERT_NE(got, nullptr) << EscapeBytes(line->expected);
            EXPECT_EQ(std::string(got, transport.ReceivedLineLength()), line->expected);
        } else if (const auto* imapLine = std::get_if<ReadImapLine>(&step)) {
            std::vector<char> buffer(64, '#');
            ASSERT_EQ(transport.RecvLine(buffer.data(), 64), 0);
            EXPECT_EQ(std::string(buffer.data()), imapLine->expected);
        } else {
            const auto& block = std::get<ReadBlock>(step);
            std::string buffer(block.expected.size() + 1, '\0');
            ASSERT_EQ(
                transport.RecvUpTo(buffer.data(), static_cast<int32_t>(block.expected.size())), 0);
            EXPECT_EQ(buffer.substr(0, block.expected.size()), block.expected);
        }
    }
    EXPECT_EQ(transport.BufferedByteCount(), 0U);
}

TEST_P(AnyDelivery, LargeBlockBetweenLinesArrivesWhole) {
    // Larger than half the receive buffer, so the block is read straight into the
    // caller's buffer after what was already buffered.
    const std::string block = Pattern(3 * ReceiveBuffer::kCapacity + 17);
    ScriptedStream stream;
    stream.DeliverPieces(SplitIntoPieces(
        "+OK " + std::to_string(block.size()) + "\r\n" + block + ".\r\n", GetParam()));
    Pop3Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));

    ASSERT_STREQ(transport.ReceiveMsg(), ("+OK " + std::to_string(block.size())).c_str());
    std::string buffer(block.size() + 1, '\0');
    ASSERT_EQ(transport.RecvUpTo(buffer.data(), static_cast<int32_t>(block.size())), 0);
    EXPECT_TRUE(buffer.compare(0, block.size(), block) == 0);
    EXPECT_STREQ(transport.ReceiveMsg(), ".");
}

INSTANTIATE_TEST_SUITE_P(Transport, AnyDelivery,
                         ::testing::Values(Pieces::Whole, Pieces::LineByLine, Pieces::ByteByByte,
                                           Pieces::ChunksOf3, Pieces::ChunksOf7),
                         [](const auto& info) { return PiecesName(info.param); });

TEST(Receive, ManyLinesInOneReadNeedOneRead) {
    ScriptedStream stream;
    std::string bytes;
    for (int i = 0; i < 100; ++i) {
        bytes += "250-line " + std::to_string(i) + "\r\n";
    }
    stream.Deliver(bytes);
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    for (int i = 0; i < 100; ++i) {
        ASSERT_STREQ(transport.ReceiveMsg(), ("250-line " + std::to_string(i)).c_str());
    }
    EXPECT_EQ(stream.readCalls(), 1);
}

// Lines of every length from 0 to 70 bytes, in one read: the line end falls at
// every place of the 16-byte pieces the line search copies through, and in the
// tail shorter than a piece. RecvLine writes nothing after the zero byte.
TEST(Receive, LinesOfEveryLengthKeepTheirBytes) {
    std::string bytes;
    for (std::size_t length = 0; length <= 70; ++length) {
        bytes += Pattern(length) + "\r\n";
    }
    ScriptedStream stream;
    stream.Deliver(bytes);
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    for (std::size_t length = 0; length <= 70; ++length) {
        if (length % 2 == 0) {
            const char* line = transport.ReceiveMsg();
            ASSERT_NE(line, nullptr) << length;
            EXPECT_EQ(std::string(line, transport.ReceivedLineLength()), Pattern(length));
            continue;
        }
        std::vector<char> buffer(128, '#');
        ASSERT_EQ(transport.RecvLine(buffer.data(), 128), 0) << length;
        EXPECT_EQ(std::string(buffer.data()), Pattern(length) + "\r\n");
        EXPECT_EQ(
            std::string(buffer.begin() + static_cast<std::ptrdiff_t>(length) + 3, buffer.end()),
            std::string(128 - length - 3, '#'))
            << length;
    }
    EXPECT_EQ(transport.BufferedByteCount(), 0U);
}

// ---- Lines longer than m_szLineBuf -----------------------------------------

struct LongLineCase {
    const char* name;
    const TransportProfile* profile;
    std::size_t length;  // of the line without CR LF
    std::size_t kept;    // bytes ReceiveMsg returns
    bool inLineBuffer;   // returned from m_szLineBuf itself
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name;
}

class LongLines : public ::testing::TestWithParam<LongLineCase> {};

template <const TransportProfile& P>
void CheckLongLine(const LongLineCase& c, Pieces pieces) {
    const std::string line = Pattern(c.length);
    ScriptedStream stream;
    stream.DeliverPieces(SplitIntoPieces(line + "\r\nnext\r\n", pieces));
    ProfiledTransport<P> transport;
    ASSERT_TRUE(transport.UseStream(&stream));

    const char* got = transport.ReceiveMsg();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(transport.ReceivedLineLength(), c.kept);
    EXPECT_EQ(std::strlen(got), c.kept);
    EXPECT_TRUE(std::string_view(got, c.kept) == std::string_view(line).substr(0, c.kept));
    EXPECT_EQ(got == transport.m_szLineBuf.data(), c.inLineBuffer);
    EXPECT_STREQ(transport.ReceiveMsg(), "next");
}

TEST_P(LongLines, AreCutOrKeptByTheProfile) {
    const LongLineCase& c = GetParam();
    for (const Pieces pieces : {Pieces::Whole, Pieces::ChunksOf7}) {
        SCOPED_TRACE(PiecesName(pieces));
        if (c.profile == &TransportProfiles::kSmtp) {
            CheckLongLine<TransportProfiles::kSmtp>(c, pieces);
        } else if (c.profile == &TransportProfiles::kPop3) {
            CheckLongLine<TransportProfiles::kPop3>(c, pieces);
        } else {
            CheckLongLine<TransportProfiles::kImap4>(c, pieces);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transport, LongLines,
    ::testing::Values(
        LongLineCase{"SmtpFitsExactly", &TransportProfiles::kSmtp, 4095, 4095, true},
        LongLineCase{"SmtpOneOver", &TransportProfiles::kSmtp, 4096, 4095, true},
        LongLineCase{"SmtpTwentyThousand", &TransportProfiles::kSmtp, 20000, 4095, true},
        LongLineCase{"ImapGreetingFits", &TransportProfiles::kImap4, 16383, 16383, true},
        LongLineCase{"ImapGreetingCut", &TransportProfiles::kImap4, 40000, 16383, true},
        LongLineCase{"Pop3FitsExactly", &TransportProfiles::kPop3, 16347, 16347, true},
        LongLineCase{"Pop3OneOverKeptWhole", &TransportProfiles::kPop3, 16348, 16348, false},
        LongLineCase{"Pop3LargeKeptWhole", &TransportProfiles::kPop3, 300000, 300000, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Receive, SmtpLineCutKeepsTheCrLfSplitAcrossTheCut) {
    // The terminator's CR is the last byte that fits and its LF the first beyond.
    const std::string line = Pattern(4095);
    ScriptedStream stream;
    stream.DeliverPieces({line + "\r", "\nnext\r\n"});
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    const char* got = transport.ReceiveMsg();
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(got), line);
    EXPECT_STREQ(transport.ReceiveMsg(), "next");
}

constexpr TransportProfile kTinyPop3 = [] {
    TransportProfile profile = TransportProfiles::kPop3;
    profile.lineBufferSize = 16;
    profile.longLineLimit = 40;
    return profile;
}();

TEST(Receive, Pop3LineBeyondItsLimitFailsWithMessageTooLong) {
    ScriptedStream stream;
    stream.Deliver(Pattern(40) + "\r\n" + Pattern(41) + "\r\n");
    ProfiledTransport<kTinyPop3> transport;
    ASSERT_TRUE(transport.UseStream(&stream));

    const char* fits = transport.ReceiveMsg();
    ASSERT_NE(fits, nullptr);
    EXPECT_EQ(std::string(fits), Pattern(40));
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_EQ(transport.m_dwLastSockError, Platform::Wsa::kMessageTooLong);
}

// ---- RecvLine into the caller's buffer -----------------------------------

TEST(RecvLine, LineOfExactlyTheBufferFitsAndOneMoreIsTooLong) {
    constexpr int32_t kSize = 16384;
    const std::string fits = Pattern(kSize - 3) + "\r\n";     // 16,383 bytes with CR LF
    const std::string tooLong = Pattern(kSize - 2) + "\r\n";  // 16,384
    ScriptedStream stream;
    stream.Deliver(fits + tooLong + "* OK\r\n");
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    std::vector<char> buffer(kSize + 1, '#');

    ASSERT_EQ(transport.RecvLine(buffer.data(), kSize), 0);
    EXPECT_EQ(std::string(buffer.data()), fits);

    ASSERT_EQ(transport.RecvLine(buffer.data(), kSize), 2014);
    EXPECT_EQ(std::string(buffer.data()), tooLong.substr(0, kSize - 1));
    EXPECT_EQ(buffer[kSize], '#') << "nothing written past the buffer";
    // The rest of the line stays unread; the next call gets it.
    ASSERT_EQ(transport.RecvLine(buffer.data(), kSize), 0);
    EXPECT_EQ(std::string(buffer.data()), tooLong.substr(kSize - 1));
    ASSERT_EQ(transport.RecvLine(buffer.data(), kSize), 0);
    EXPECT_STREQ(buffer.data(), "* OK\r\n");
}

TEST(RecvLine, CutBetweenCrAndLfEndsTheLineInTheNextCall) {
    ScriptedStream stream;
    stream.Deliver("abcd\r\nnext\r\n");
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    std::array<char, 6> small{};
    ASSERT_EQ(transport.RecvLine(small.data(), 6), 2014);
    EXPECT_STREQ(small.data(), "abcd\r");
    // The skipping loop of the command engine stops at the end of the long line,
    // not after the next one.
    ASSERT_EQ(transport.RecvLine(small.data(), 6), 0);
    EXPECT_STREQ(small.data(), "\n");
    std::array<char, 64> line{};
    ASSERT_EQ(transport.RecvLine(line.data(), 64), 0);
    EXPECT_STREQ(line.data(), "next\r\n");
}

TEST(RecvLine, NoRoomReadsNothing) {
    ScriptedStream stream;
    stream.Deliver("* OK\r\n");
    Imap4Transport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    char one = '#';
    EXPECT_EQ(transport.RecvLine(&one, 1), 2014);
    EXPECT_EQ(one, '\0');
    EXPECT_EQ(transport.RecvLine(&one, 0), 2014);
    EXPECT_EQ(stream.readCalls(), 0);
}

// ---- RecvUpTo exactness --------------------------------------------------

TEST(RecvUpTo, WritesExactlyTheCountAndLeavesTheRest) {
    for (const std::size_t count : {std::size_t{1}, std::size_t{5}, ReceiveBuffer::kCapacity - 3,
                                    ReceiveBuffer::kCapacity, ReceiveBuffer::kCapacity + 1}) {
        SCOPED_TRACE(count);
        const std::string block = Pattern(count);
        ScriptedStream stream;
        stream.Deliver(block + "tail\r\n");
        Pop3Transport transport;
        ASSERT_TRUE(transport.UseStream(&stream));
        std::string buffer(count + 4, '#');
        ASSERT_EQ(transport.RecvUpTo(buffer.data(), static_cast<int32_t>(count)), 0);
        EXPECT_TRUE(buffer.compare(0, count, block) == 0);
        EXPECT_EQ(buffer.substr(count), "####");
        EXPECT_STREQ(transport.ReceiveMsg(), "tail");
    }
}

TEST(RecvUpTo, CountOfZeroOrLessReceivesNothing) {
    ScriptedStream stream;
    stream.Deliver("+OK\r\n");
    RecordingSink sink;
    Pop3Transport transport(&sink);
    ASSERT_TRUE(transport.UseStream(&stream));
    std::array<char, 4> buffer{};
    EXPECT_EQ(transport.RecvUpTo(buffer.data(), 0), 0);
    EXPECT_EQ(transport.RecvUpTo(buffer.data(), -3), 0);
    EXPECT_EQ(stream.readCalls(), 0);
    EXPECT_EQ(sink.traces, (std::vector<std::string>{"", ""}));
    EXPECT_STREQ(transport.ReceiveMsg(), "+OK");
}

// ---- Failures ------------------------------------------------------------

struct FailureCase {
    const char* name;
    void (*arrange)(ScriptedStream&);
    int32_t lastSockError;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
    *os << c.name;
}

class ReceiveFailures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(ReceiveFailures, GiveEachReceiverItsFailure) {
    const FailureCase& c = GetParam();
    {
        ScriptedStream stream;
        stream.Deliver("partial");
        c.arrange(stream);
        SmtpTransport smtp;
        ASSERT_TRUE(smtp.UseStream(&stream));
        EXPECT_EQ(smtp.ReceiveMsg(), nullptr);
        EXPECT_EQ(smtp.m_dwLastSockError, c.lastSockError);
    }
    {
        ScriptedStream stream;
        c.arrange(stream);
        Pop3Transport pop3;
        ASSERT_TRUE(pop3.UseStream(&stream));
        std::array<char, 8> block{};
        EXPECT_EQ(pop3.RecvUpTo(block.data(), 4), 1111);
        EXPECT_EQ(pop3.m_dwLastSockError, c.lastSockError);
    }
    {
        ScriptedStream stream;
        c.arrange(stream);
        Imap4Transport imap;
        ASSERT_TRUE(imap.UseStream(&stream));
        std::array<char, 8> line{};
        EXPECT_EQ(imap.RecvLine(line.data(), 8), 2010);
        EXPECT_EQ(imap.m_dwLastSockError, c.lastSockError);
        imap.m_dwLastSockError = 0;
        c.arrange(stream);
        EXPECT_EQ(imap.RecvUpTo(line.data(), 4), 2010);
        EXPECT_EQ(imap.m_dwLastSockError, c.lastSockError);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Transport, ReceiveFailures,
    ::testing::Values(
        FailureCase{"EndOfStream", [](ScriptedStream& s) { s.EndStream(); }, -1},
        FailureCase{"TimedOut", [](ScriptedStream& s) { s.TimeOutRead(); }, -1},
        FailureCase{"Reset", [](ScriptedStream& s) { s.FailRead(Platform::Wsa::kConnectionReset); },
                    Platform::Wsa::kConnectionReset}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Receive, FailureLeavesTheConnectedState) {
    ScriptedStream stream;
    stream.EndStream();
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    transport.m_bConnected = 1;
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_TRUE(transport.IsConnected());
}

TEST(Receive, EveryWaitIsBoundedByTheReceiveTimeOut) {
    ScriptedStream stream;
    stream.DeliverPieces({"25", "0 ok\r\n"});
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    transport.m_lReceiveTimeOut = 1234;
    ASSERT_STREQ(transport.ReceiveMsg(), "250 ok");
    EXPECT_EQ(stream.readTimeouts(), (std::vector<int32_t>{1234, 1234}));
}

TEST(Receive, EndOfStreamFailsAtOnceWithoutTimeOut) {
    ScriptedStream stream;
    stream.EndStream();
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&stream));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(transport.ReceiveMsg(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(transport.m_dwLastSockError, -1);
}

template <typename T>
std::unique_ptr<Transport> MakeTransport() {
    return std::make_unique<T>();
}

// Nothing more can arrive on a closed stream, so no receiver of any profile waits
// out its receive time-out there: each fails after the one read that saw the end.
TEST(Receive, EndOfStreamFailsAtOnceEvenWithATimeOut) {
    struct Receiver {
        const char* name;
        std::unique_ptr<Transport> (*make)();
        std::function<bool(Transport&)> fails;
    };
    std::array<char, 64> buffer{};
    const auto lineFails = [](Transport& t) { return t.ReceiveMsg() == nullptr; };
    const auto blockFailsWith = [&buffer](int16_t status) {
        return [&buffer, status](Transport& t) { return t.RecvUpTo(buffer.data(), 40) == status; };
    };
    const std::vector<Receiver> receivers = {
        {"SMTP ReceiveMsg", MakeTransport<SmtpTransport>, lineFails},
        {"POP3 ReceiveMsg", MakeTransport<Pop3Transport>, lineFails},
        {"POP3 RecvUpTo", MakeTransport<Pop3Transport>, blockFailsWith(1111)},
        {"IMAP ReceiveMsg", MakeTransport<Imap4Transport>, lineFails},
        {"IMAP RecvLine", MakeTransport<Imap4Transport>,
         [&buffer](Transport& t) { return t.RecvLine(buffer.data(), 64) == 2010; }},
        {"IMAP RecvUpTo", MakeTransport<Imap4Transport>, blockFailsWith(2010)},
    };
    for (const Receiver& receiver : receivers) {
        ScriptedStream stream;
        stream.Deliver("partial");
        stream.EndStream();
        const std::unique_ptr<Transport> transport = receiver.make();
        transport->m_lReceiveTimeOut = 20000;
        ASSERT_TRUE(transport->UseStream(&stream));
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(receiver.fails(*transport)) << receiver.name;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5000))
            << receiver.name << ": the time-out was waited out";
        EXPECT_EQ(transport->m_dwLastSockError, -1) << receiver.name;
        EXPECT_EQ(stream.readCalls(), 2) << receiver.name;
    }
}

TEST(Receive, UseStreamIsRefusedWhileBytesAreBuffered) {
    ScriptedStream plain;
    plain.Deliver("220 go ahead\r\ninjected\r\n");
    ScriptedStream layer;
    SmtpTransport transport;
    ASSERT_TRUE(transport.UseStream(&plain));
    ASSERT_STREQ(transport.ReceiveMsg(), "220 go ahead");
    EXPECT_FALSE(transport.UseStream(&layer));
    ASSERT_STREQ(transport.ReceiveMsg(), "injected");
    EXPECT_TRUE(transport.UseStream(&layer));
}

}  // namespace
}  // namespace Korvel::Test
