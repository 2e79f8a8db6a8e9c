// The data block of a pending part (see SmtpPartBuffer.h).
#include "smtp/SmtpPartBuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace Korvel {

bool PartDataBuffer::Grow(size_t needed) {
    if (m_failed || needed > kMaxBytes) {
        m_failed = true;
        return false;
    }
    if (needed <= m_capacity) {
        return true;
    }
    return Reallocate(std::min(kMaxBytes, std::max(needed, m_capacity + m_capacity / 2)));
}

bool PartDataBuffer::Reserve(size_t bytes) {
    if (m_failed || bytes > kMaxBytes) {
        m_failed = true;
        return false;
    }
    if (bytes <= m_capacity) {
        return true;
    }
    // An exact size: the block is not rounded up by the growth step.
    return Reallocate(bytes);
}

bool PartDataBuffer::Reallocate(size_t capacity) {
    std::unique_ptr<char[]> block(new (std::nothrow) char[capacity]);
    if (!block) {
        m_failed = true;
        return false;
    }
    if (m_length > 0) {
        std::memcpy(block.get(), m_data.get(), m_length);
    }
    m_data = std::move(block);
    m_capacity = capacity;
    return true;
}

char* PartDataBuffer::Extend(size_t bytes) {
    if (bytes > kMaxBytes - std::min(m_length, kMaxBytes) || !Grow(m_length + bytes)) {
        m_failed = true;
        return nullptr;
    }
    return m_data.get() + m_length;
}

bool PartDataBuffer::AddLine(std::string_view line) {
    char* at = Extend(line.size() + 1);
    if (at == nullptr) {
        return false;
    }
    if (!line.empty()) {
        std::memcpy(at, line.data(), line.size());
    }
    at[line.size()] = '\0';
    CommitLine(line.size() + 1);
    return true;
}

std::unique_ptr<char[]> PartDataBuffer::Release() {
    if (!m_data) {
        m_data.reset(new (std::nothrow) char[1]);
        if (m_data) {
            m_data[0] = '\0';
        }
    }
    m_length = 0;
    m_lines = 0;
    m_capacity = 0;
    return std::move(m_data);
}

}  // namespace Korvel
