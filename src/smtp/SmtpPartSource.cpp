// The data lines of a pending part (see SmtpPartSource.h).
#include "smtp/SmtpPartSource.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "codec/SmtpEncoders.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpPartEncoding.h"

namespace Korvel {

namespace {

/// Bytes read from the file at a time: a whole number of Base64 lines.
constexpr size_t kStreamBlock = kBase64LineInput * 1024;

const char* HeldData(SmtpCore& core, int slot) {
    return core.m_pPartData[static_cast<size_t>(slot)].get();
}

}  // namespace

PartDataSource::PartDataSource(SmtpCore& core, int slot)
    : m_held(HeldData(core, slot), core.m_PartDataLength[static_cast<size_t>(slot)]) {
    const auto index = static_cast<size_t>(slot);
    if (!core.m_PartFile[index].IsOpen()) {
        return;
    }
    m_file = &core.m_PartFile[index];
    m_remaining = core.m_PartFileLength[index];
    m_block.reset(new (std::nothrow) char[kStreamBlock]);
    if (!m_block) {
        m_error = ENOMEM;
    } else if (!m_file->Seek(0)) {
        m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
    }
}

bool PartDataSource::Refill() {
    const size_t wanted = static_cast<size_t>(std::min<uint64_t>(m_remaining, kStreamBlock));
    m_at = 0;
    m_filled = 0;
    while (m_filled < wanted) {
        const size_t got = m_file->Read(m_block.get() + m_filled, wanted - m_filled);
        if (got == 0) {
            // The file is shorter than when it was added, or the read failed.
            m_error = m_file->LastError() != 0 ? m_file->LastError() : EIO;
            return false;
        }
        m_filled += got;
    }
    m_remaining -= m_filled;
    return m_filled > 0;
}

bool PartDataSource::Next(std::string_view& line) {
    if (m_file == nullptr) {
        return m_held.Next(line);
    }
    if (m_error != 0) {
        return false;
    }
    if (m_at >= m_filled && !Refill()) {
        return false;
    }
    long length = static_cast<long>(std::min(m_filled - m_at, kBase64LineInput));
    const long written = EncodeBase64(m_block.get() + m_at, m_line.data(), &length);
    m_at += static_cast<size_t>(length);
    line = {m_line.data(), static_cast<size_t>(std::max(written, 0L))};
    return true;
}

}  // namespace Korvel
