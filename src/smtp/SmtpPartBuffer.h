// The data block of one pending part while it is encoded: lines, each followed by
// a zero byte, in one heap block. The block is sized once when the encoded size is
// known (Base64) and otherwise grows by half its size again, so encoding N bytes
// costs O(N) time and the block stays near the encoded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace Korvel {

class PartDataBuffer {
  public:
    /// Largest block the store takes: part sizes are 32-bit.
    static constexpr size_t kMaxBytes = INT32_MAX;

    /// Makes room for `bytes` in all; false when memory cannot be had or the size
    /// passes kMaxBytes (the buffer is then failed).
    bool Reserve(size_t bytes);
    /// Room for `bytes` more at the end, growing the block when needed; null when
    /// memory cannot be had or the size passes kMaxBytes.
    char* Extend(size_t bytes);
    /// Counts one line of `bytes` (its zero byte included) written at the pointer
    /// Extend returned as used.
    void CommitLine(size_t bytes) {
        m_length += bytes;
        ++m_lines;
    }
    /// Appends `line` and its zero byte; false when it does not fit.
    bool AddLine(std::string_view line);

    /// Bytes used.
    size_t Length() const { return m_length; }
    /// Lines stored.
    size_t Lines() const { return m_lines; }
    /// Bytes the block holds room for.
    size_t Capacity() const { return m_capacity; }
    /// True once a Reserve or Extend has failed.
    bool Failed() const { return m_failed; }
    /// Hands the block over; the buffer is empty afterwards. A buffer that never
    /// held a byte hands over a block of one zero byte, so that every stored part
    /// has data.
    std::unique_ptr<char[]> Release();

  private:
    /// Room for `needed` bytes in all, by the growth step.
    bool Grow(size_t needed);
    /// Moves the bytes used into a new block of `capacity` bytes; false (and
    /// failed) when memory cannot be had.
    bool Reallocate(size_t capacity);

    std::unique_ptr<char[]> m_data;
    size_t m_length = 0;
    size_t m_lines = 0;
    size_t m_capacity = 0;
    bool m_failed = false;
};

/// Walks the lines of a part data block of `length` bytes; the length ends the
/// data, so an empty line (a lone zero byte) is a line like any other.
class PartDataLines {
  public:
    PartDataLines(const char* data, size_t length) : m_data(data), m_length(data ? length : 0) {}

    /// The next line without its zero byte; false at the end.
    bool Next(std::string_view& line) {
        if (m_position >= m_length) {
            return false;
        }
        const char* start = m_data + m_position;
        const void* zero = std::memchr(start, '\0', m_length - m_position);
        const size_t size = zero != nullptr
                                ? static_cast<size_t>(static_cast<const char*>(zero) - start)
                                : m_length - m_position;
        line = {start, size};
        m_position += size + 1;
        return true;
    }

  private:
    const char* m_data;
    size_t m_length;
    size_t m_position = 0;
};

}  // namespace Korvel
