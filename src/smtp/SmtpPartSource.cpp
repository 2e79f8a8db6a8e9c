// The data lines of a pending part (see SmtpPartSource.h).
#include "smtp/SmtpPartSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartEncoding.h"

namespace Korvel {

namespace {

/// Bytes read from the file at a time: a whole number of Base64 lines.
constexpr size_t kStreamBlock = kBase64LineInput * 1024;
/// A quoted-printable line is encoded only while this much input is at hand (or
/// the file has ended), so that no line depends on where a read stopped.
constexpr size_t kQpLookahead = 4095;

const char* HeldData(SmtpCore& core, int slot) {
    return core.m_pPartData[static_cast<size_t>(slot)].get();
}

}  // namespace

PartDataSource::PartDataSource(SmtpCore& core, int slot)
    : m_held(HeldData(core, slot), core.m_PartDataLength[static_cast<size_t>(slot)]) {
    const auto index = static_cast<size_t>(slot);
    if (core.m_PartFile[index].IsOpen()) {
        m_encoding = static_cast<StreamedEncoding>(core.m_sPartFileEncoding[index]);
        Open(core.m_PartFile[index], core.m_PartFileLength[index]);
    }
}

PartDataSource::PartDataSource(Platform::File& file, uint64_t length, StreamedEncoding encoding)
    : m_held(nullptr, 0), m_encoding(encoding) {
    Open(file, length);
}

void PartDataSource::Open(Platform::File& file, uint64_t length) {
    m_file = &file;
    m_remaining = length;
    m_block.reset(new (std::nothrow) char[kStreamBlock]);
    if (!m_block) {
        m_error = ENOMEM;
    } else if (!m_file->Seek(0)) {
        m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
    }
}

bool PartDataSource::Refill() {
    const size_t kept = m_filled - m_at;
    if (kept > 0 && m_at > 0) {
        std::memmove(m_block.get(), m_block.get() + m_at, kept);
    }
    m_at = 0;
    m_filled = kept;
    const size_t wanted =
        m_filled + static_cast<size_t>(std::min<uint64_t>(m_remaining, kStreamBlock - m_filled));
    while (m_filled < wanted) {
        const size_t got = m_file->Read(m_block.get() + m_filled, wanted - m_filled);
        if (got == 0) {
            // The file is shorter than when it was added, or the read failed.
            m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
            return false;
        }
        m_remaining -= got;
        m_filled += got;
    }
    return true;
}

bool PartDataSource::Next(std::string_view& line) {
    if (m_file == nullptr) {
        return m_held.Next(line);
    }
    if (m_error != 0) {
        return false;
    }
    // Base64 needs a whole line of input, quoted-printable its lookahead.
    const size_t wanted = m_encoding == StreamedEncoding::Base64 ? kBase64LineInput : kQpLookahead;
    if (m_filled - m_at < wanted && m_remaining > 0 && !Refill()) {
        return false;
    }
    if (m_at >= m_filled) {
        return false;
    }
    long used = static_cast<long>(m_filled - m_at);
    const long written = m_encoding == StreamedEncoding::Base64
                             ? EncodeBase64(m_block.get() + m_at, m_line.data(), &used)
                             : EncodeQuotedPrintable(m_block.get() + m_at, m_line.data(), &used);
    m_at += static_cast<size_t>(std::max(used, 1L));
    line = {m_line.data(), static_cast<size_t>(std::max(written, 0L))};
    return true;
}

}  // namespace Korvel
