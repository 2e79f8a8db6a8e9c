// Test doubles for the transport: a scripted ByteStream, a recording sink and a
// counting host message queue.
#pragma once

#include <algorithm>
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korvel/Platform.h>

#include "foundation/transport/ByteStream.h"
#include "foundation/transport/Transport.h"

namespace Korvel::Test {

/// A ByteStream that plays a list of read events and accepts writes in pieces.
class ScriptedStream final : public ByteStream {
  public:
    struct ReadEvent {
        StreamResult::Outcome outcome = StreamResult::Outcome::Transferred;
        std::string bytes;  // Transferred: handed out over as many reads as the reader needs
        int32_t error = 0;
        std::size_t taken = 0;  // bytes of `bytes` already handed out
    };

    /// Each chunk becomes one read (a read never joins two chunks).
    void DeliverPieces(const std::vector<std::string>& chunks) {
        for (const auto& chunk : chunks) {
            m_reads.push_back({StreamResult::Outcome::Transferred, chunk, 0, 0});
        }
    }
    void Deliver(std::string chunk) { DeliverPieces({std::move(chunk)}); }
    void EndStream() { m_reads.push_back({StreamResult::Outcome::EndOfStream, {}, 0, 0}); }
    void TimeOutRead() { m_reads.push_back({StreamResult::Outcome::TimedOut, {}, -1, 0}); }
    void FailRead(int32_t error) {
        m_reads.push_back({StreamResult::Outcome::Failed, {}, error, 0});
    }

    /// Writes accept at most this many bytes each (0: all offered).
    void AcceptPerWrite(std::size_t bytes) { m_writePiece = bytes; }
    /// After `bytes` more bytes have been accepted, writes give `outcome`.
    void StopWritingAfter(std::size_t bytes, StreamResult::Outcome outcome, int32_t error) {
        m_writeBudget = bytes;
        m_writeLimited = true;
        m_writeFailure = {outcome, 0, error};
    }

    StreamResult Read(std::span<char> into, int32_t timeoutMs) override {
        ++m_readCalls;
        m_readTimeouts.push_back(timeoutMs);
        if (m_reads.empty()) {
            return {StreamResult::Outcome::EndOfStream, 0, 0};
        }
        ReadEvent& next = m_reads.front();
        if (next.outcome != StreamResult::Outcome::Transferred) {
            StreamResult result{next.outcome, 0, next.error};
            m_reads.pop_front();
            return result;
        }
        const std::size_t count = std::min(into.size(), next.bytes.size() - next.taken);
        std::copy_n(next.bytes.begin() + static_cast<std::ptrdiff_t>(next.taken), count,
                    into.begin());
        next.taken += count;
        if (next.taken == next.bytes.size()) {
            m_reads.pop_front();
        }
        return {StreamResult::Outcome::Transferred, count, 0};
    }

    StreamResult Write(std::span<const char> from, int32_t timeoutMs) override {
        m_writeTimeouts.push_back(timeoutMs);
        if (m_writeLimited && m_writeBudget == 0) {
            return m_writeFailure;
        }
        std::size_t count = from.size();
        if (m_writePiece != 0) {
            count = std::min(count, m_writePiece);
        }
        if (m_writeLimited) {
            count = std::min(count, m_writeBudget);
            m_writeBudget -= count;
        }
        m_written.append(from.data(), count);
        return {StreamResult::Outcome::Transferred, count, 0};
    }

    void Close() override { ++m_closeCalls; }

    const std::string& written() const { return m_written; }
    int readCalls() const { return m_readCalls; }
    int closeCalls() const { return m_closeCalls; }
    const std::vector<int32_t>& readTimeouts() const { return m_readTimeouts; }
    const std::vector<int32_t>& writeTimeouts() const { return m_writeTimeouts; }

  private:
    std::deque<ReadEvent> m_reads;
    std::string m_written;
    std::size_t m_writePiece = 0;
    bool m_writeLimited = false;
    std::size_t m_writeBudget = 0;
    StreamResult m_writeFailure;
    int m_readCalls = 0;
    int m_closeCalls = 0;
    std::vector<int32_t> m_readTimeouts;
    std::vector<int32_t> m_writeTimeouts;
};

/// Records what the transport traces and shows.
class RecordingSink final : public TransportSink {
  public:
    struct Shown {
        int16_t number;
        int32_t argument;
        bool operator==(const Shown&) const = default;
    };

    void TraceTransport(std::string_view text) override { traces.emplace_back(text); }
    void ShowTransportMessage(int16_t number, int32_t argument) override {
        shown.push_back({number, argument});
    }

    std::vector<std::string> traces;
    std::vector<Shown> shown;
};

/// A host message queue installed as the message pump for the life of the object.
class QueuedMessages {
  public:
    explicit QueuedMessages(int waiting) : m_waiting(waiting) {
        SetMessagePump({[this] { return m_waiting > 0; },
                        [this] {
                            --m_waiting;
                            ++m_dispatched;
                        }});
    }
    ~QueuedMessages() { SetMessagePump({}); }
    QueuedMessages(const QueuedMessages&) = delete;
    QueuedMessages& operator=(const QueuedMessages&) = delete;

    int waiting() const { return m_waiting; }
    int dispatched() const { return m_dispatched; }

  private:
    int m_waiting;
    int m_dispatched = 0;
};

/// Splits `bytes` into the pieces one way of delivering them gives.
enum class Pieces { Whole, LineByLine, ByteByByte, ChunksOf3, ChunksOf7 };

inline std::vector<std::string> SplitIntoPieces(std::string_view bytes, Pieces way) {
    std::vector<std::string> pieces;
    auto chunks = [&](std::size_t size) {
        for (std::size_t at = 0; at < bytes.size(); at += size) {
            pieces.emplace_back(bytes.substr(at, size));
        }
    };
    switch (way) {
        case Pieces::Whole:
            pieces.emplace_back(bytes);
            break;
        case Pieces::LineByLine: {
            std::size_t start = 0;
            while (start < bytes.size()) {
                const std::size_t lf = bytes.find('\n', start);
                const std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
                pieces.emplace_back(bytes.substr(start, end - start));
                start = end;
            }
            break;
        }
        case Pieces::ByteByByte:
            chunks(1);
            break;
        case Pieces::ChunksOf3:
            chunks(3);
            break;
        case Pieces::ChunksOf7:
            chunks(7);
            break;
    }
    return pieces;
}

inline const char* PiecesName(Pieces way);

/// Test parameters print as their names, not as bytes.
inline void PrintTo(Pieces way, std::ostream* os) {
    *os << PiecesName(way);
}

inline const char* PiecesName(Pieces way) {
    switch (way) {
        case Pieces::Whole:
            return "Whole";
        case Pieces::LineByLine:
            return "LineByLine";
        case Pieces::ByteByByte:
            return "ByteByByte";
        case Pieces::ChunksOf3:
            return "ChunksOf3";
        case Pieces::ChunksOf7:
            return "ChunksOf7";
    }
    return "?";
}

}  // namespace Korvel::Test

namespace Korvel {
/// A profile prints as its engine's name ("SMTP", "POP3", "IMAP").
inline void PrintTo(const TransportProfile* profile, std::ostream* os) {
    *os << (profile != nullptr ? profile->name : "null");
}
}  // namespace Korvel
