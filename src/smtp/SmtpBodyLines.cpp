// Cutting a body into DATA lines (see SmtpBodyLines.h).
#include "smtp/SmtpBodyLines.h"

#include <algorithm>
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
    size_t length = 0;
    while (length < available && length < budget && !IsLineEndByte(start[length])) {
        ++length;
    }
    // A line that fills the cut exactly and then ends is a whole line, not a piece
    // followed by an empty one. A piece cut inside its line must not end in the
    // first byte of a character; that byte begins the next piece instead.
    const bool atLineEnd = length == available || IsLineEndByte(start[length]);
    bool lineGoesOn = !atLineEnd;
    if (lineGoesOn) {
        length = LengthOnWholeCharacter(start, length);
    }

    size_t consumed = length;
    if (m_options.convertToJis) {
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
        const size_t limit = static_cast<size_t>(m_options.outputLimit) - dot;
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
