// The data lines of one pending part as the DATA writer and the partial sender
// walk them: lines held in the part's memory block (text parts), or, for a Base64
// or quoted-printable part, read from the part's file (kept open since the part
// was added) and encoded a line at a time as they are asked for, so that the
// memory a part takes does not grow with its file. Each walk starts at the
// file's beginning and reads exactly the length the file had when it was added,
// so every walk (the composer sizes a quoted-printable part, the partial sender
// measures, then sends) gives the same lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "codec/SmtpEncoders.h"
#include "platform/File.h"
#include "smtp/SmtpPartBuffer.h"

namespace Korvel {

class SmtpCore;

/// How a part kept as its file is encoded while it is sent.
enum class StreamedEncoding : int16_t {
    /// Lines of 57 input bytes (RFC 2045 section 6.8).
    Base64 = 0,
    /// Lines of at most 76 characters, soft breaks between (RFC 2045 section 6.7).
    QuotedPrintable = 1,
};

class PartDataSource {
  public:
    /// The lines of pending part `slot` of `core`.
    PartDataSource(SmtpCore& core, int slot);
    /// The lines of the first `length` bytes of `file`, encoded as `encoding`.
    PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding);

    /// The next line, without line end and without stuffing; false at the end or
    /// after a failed read (ReadError() tells which). The view stays valid until
    /// the next call.
    bool Next(std::string_view& line);
    /// 0, or the error number of a read that failed or met the end of the file
    /// before the length it had when the part was added (EIO).
    int ReadError() const { return m_error; }

  private:
    /// Starts a walk of `file`: its beginning, and the read block.
    void Open(Platform::File& file, uint64_t length);
    /// Moves the unused bytes to the front of the block and reads more, up to the
    /// block's size; false on failure.
    bool Refill();

    PartDataLines m_held;
    StreamedEncoding m_encoding = StreamedEncoding::Base64;
    Platform::File* m_file = nullptr;
    uint64_t m_remaining = 0;
    std::unique_ptr<char[]> m_block;
    size_t m_at = 0;
    size_t m_filled = 0;
    std::array<char, kEncodeQuotedPrintableOutBytes + 1> m_line{};
    int m_error = 0;
};

}  // namespace Korvel
