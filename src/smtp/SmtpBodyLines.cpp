// Cutting a body into DATA lines (see SmtpBodyLines.h).
#include "smtp/SmtpBodyLines.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codec/CUtil.h"

namespace Korvel {

namespace {

constexpr bool IsCutLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xEF);
}

constexpr bool CompletesCharacter(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

constexpr bool IsLineEndByte(char byte) {
    return byte == '\r' || byte == '\n';
}

// Word-at-a-time scans: bodies are megabytes of short lines.
constexpr uint64_t kOnes = 0x0101010101010101ULL;
constexpr uint64_t kHighBits = 0x8080808080808080ULL;

uint64_t LoadWord(const char* p) {
    uint64_t word = 0;
    std::memcpy(&word, p, sizeof word);
    return word;
}

/// Nonzero when a byte of `word` equals `byte`.
constexpr uint64_t HasByte(uint64_t word, unsigned char byte) {
    const uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighBits;
}

/// The index of the first CR or LF among the first `length` bytes, or `length`.
size_t FindLineEnd(const char* text, size_t length) {
    size_t i = 0;
    for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
        const uint64_t word = LoadWord(text + i);
        if ((HasByte(word, '\r') | HasByte(word, '\n')) != 0) {
            break;
        }
    }
    while (i < length && !IsLineEndByte(text[i])) {
        ++i;
    }
    return i;
}

/// True when none of the first `length` bytes is 0x80 or above: such text is its
/// own ISO-2022-JP form.
bool IsAsciiOnly(const char* text, size_t length) {
    size_t i = 0;
    uint64_t high = 0;
    for (; i + sizeof(uint64_t) <= length; i += sizeof(uint64_t)) {
        high |= LoadWord(text + i) & kHighBits;
    }
    for (; i < length; ++i) {
        high |= static_cast<unsigned char>(text[i]) & 0x80U;
    }
    return high == 0;
}

}  // namespace

size_t LengthOnWholeCharacter(const char* text, size_t length) {
    bool insideCharacter = false;
    for (size_t i = 0; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (!insideCharacter) {
            insideCharacter = IsCutLeadByte(byte);
        } else if (CompletesCharacter(byte)) {
            insideCharacter = false;
        }
    }
    return insideCharacter ? length - 1 : length;
}

BodyLineCutter::BodyLineCutter(std::string_view body, BodyCutOptions options)
    : m_body(body), m_options(options) {
    m_options.inputCut = std::clamp<size_t>(m_options.inputCut, 3, kPieceBufferSize - 1);
    m_options.outputLimit =
        std::clamp<long>(m_options.outputLimit, 9, static_cast<long>(kOutputBufferSize));
}

size_t BodyLineCutter::LineEndLength(size_t at) const {
    if (at >= m_body.size() || !IsLineEndByte(m_body[at])) {
        return 0;
    }
    if (m_body[at] == '\r' && at + 1 < m_body.size() && m_body[at + 1] == '\n') {
        return 2;
    }
    return 1;
}

bool BodyLineCutter::Next(std::string_view& piece) {
    if (m_position >= m_body.size()) {
        return false;
    }
    const size_t dot = m_body[m_position] == '.' ? 1 : 0;
    const size_t budget = m_options.inputCut - dot;
    const size_t available = m_body.size() - m_position;
    const char* start = m_body.data() + m_position;
    size_t length = FindLineEnd(start, std::min(available, budget));
    // A line that fills the cut exactly and then ends is a whole line, not a piece
    // followed by an empty one. A piece cut inside its line must not end in the
    // first byte of a character; that byte begins the next piece instead.
    const bool atLineEnd = length == available || IsLineEndByte(start[length]);
    bool lineGoesOn = !atLineEnd;
    if (lineGoesOn) {
        length = LengthOnWholeCharacter(start, length);
    }

    size_t consumed = length;
    const size_t limit = static_cast<size_t>(m_options.outputLimit) - dot;
    if (IsAsciiOnly(start, length)) {
        // ASCII converts to itself; only the output limit can cut it.
        consumed = std::min(length, limit);
        piece = {start, consumed};
    } else if (m_options.convertToJis) {
        std::memcpy(m_piece.data(), start, length);
        m_piece[length] = '\0';
        long inputUsed = 0;
        const long written = CUtil::iConvSJIStoJIS(m_piece.data(), m_converted.data(), &inputUsed,
                                                   m_options.outputLimit - static_cast<long>(dot),
                                                   m_options.kanaOption);
        // The converter stops at a zero byte; a piece always moves on by one byte.
        if (length > 0) {
            consumed = std::clamp<size_t>(static_cast<size_t>(std::max(inputUsed, 0L)), 1, length);
        }
        piece = {m_converted.data(), static_cast<size_t>(std::max(written, 0L))};
    } else {
        if (length > limit) {
            consumed = LengthOnWholeCharacter(start, limit);
        }
        piece = {start, consumed};
    }
    if (consumed < length) {
        lineGoesOn = true;
    }
    m_position += consumed;
    if (!lineGoesOn) {
        m_position += LineEndLength(m_position);
    }
    return true;
}

}  // namespace Korvel
