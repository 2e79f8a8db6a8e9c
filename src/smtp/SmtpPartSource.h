// The data lines of one pending part as the DATA writer and the partial sender
// walk them: lines held in the part's memory block (text and quoted-printable
// parts), or, for a Base64 part, read from the part's file (kept open since the
// part was added) and encoded 57 bytes a line as they are asked for, so that the
// memory a part takes does not grow with its file. Each walk starts at the
// file's beginning and reads exactly the length the file had when it was added,
// so every walk (the partial sender measures, then sends) gives the same lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/File.h"
#include "smtp/SmtpPartBuffer.h"

namespace Korvel {

class SmtpCore;

class PartDataSource {
  public:
    /// The lines of pending part `slot` of `core`.
    PartDataSource(SmtpCore& core, int slot);

    /// The next line, without line end and without stuffing; false at the end or
    /// after a failed read (ReadError() tells which). The view stays valid until
    /// the next call.
    bool Next(std::string_view& line);
    /// 0, or the error number of a read that failed or met the end of the file
    /// before the length it had when the part was added (EIO).
    int ReadError() const { return m_error; }

  private:
    /// Refills the read block; false at the end of the data or on failure.
    bool Refill();

    PartDataLines m_held;
    Platform::File* m_file = nullptr;
    uint64_t m_remaining = 0;
    std::unique_ptr<char[]> m_block;
    size_t m_at = 0;
    size_t m_filled = 0;
    std::array<char, 80> m_line{};
    int m_error = 0;
};

}  // namespace Korvel
