// The read-ahead buffer of one connection. Every receive of the transport takes
// its bytes from here first, so reading a line costs no system call per byte and
// the bytes after a line's LF wait here for the next line or counted block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "foundation/transport/ByteStream.h"

namespace Korvel {

class ReceiveBuffer {
  public:
    /// Bytes one read from the stream may bring in: few system calls per megabyte,
    /// and still small enough to stay in the processor's second-level cache while
    /// the lines are taken out of it (measured best of 32 to 256 KiB).
    static constexpr std::size_t kCapacity = std::size_t{128} * 1024;

    /// The bytes received and not yet consumed, in arrival order.
    std::span<const char> Pending() const { return {m_bytes.data() + m_begin, m_end - m_begin}; }
    bool IsEmpty() const { return m_begin == m_end; }
    std::size_t Size() const { return m_end - m_begin; }
    /// Drops the first `count` pending bytes (count <= Size()).
    void Consume(std::size_t count) { m_begin += count; }
    /// Forgets everything pending (a new connection starts empty).
    void Clear() { m_begin = m_end = 0; }

    /// One read from `stream` into the buffer, which must be empty.
    StreamResult Refill(ByteStream& stream, int32_t timeoutMs);

  private:
    std::array<char, kCapacity> m_bytes;
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
};

}  // namespace Korvel
