// The byte stream under the transport's line reader: a plain socket today, a TLS
// session over that socket later, a scripted stream in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace Korvel {

/// What one read or write of a ByteStream did.
struct StreamResult {
    enum class Outcome {
        /// `bytes` (at least 1) were moved.
        Transferred,
        /// The peer has closed its side; nothing more will arrive.
        EndOfStream,
        /// Nothing could be moved within the time limit.
        TimedOut,
        /// The stream failed; `error` holds the Windows Sockets number.
        Failed,
    };
    Outcome outcome = Outcome::Failed;
    std::size_t bytes = 0;
    int32_t error = 0;
};

/// A bidirectional byte stream. Reads and writes move at least one byte or report
/// why not; both wait at most `timeoutMs` milliseconds for the stream to become
/// ready (0 or less: without limit). Implementations never call the host pump and
/// never trace: the transport above does both.
class ByteStream {
  public:
    ByteStream() = default;
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;
    virtual ~ByteStream() = default;

    /// Reads at most `into.size()` (> 0) bytes of what is available.
    virtual StreamResult Read(std::span<char> into, int32_t timeoutMs) = 0;
    /// Writes at least one and at most `from.size()` (> 0) bytes.
    virtual StreamResult Write(std::span<const char> from, int32_t timeoutMs) = 0;
    /// Ends the stream's own session (a TLS layer sends its close notice here). The
    /// socket below is closed by the transport, not by this call.
    virtual void Close() = 0;
};

}  // namespace Korvel
