// The readers of multi-line POP3 responses (RFC 1939 section 3): collecting a
// dot-terminated response, draining what is left of a response read by byte
// count, and reading a header block field by field (RFC 5322 unfolding, RFC 2047
// encoded words, RFC 1468 ISO-2022-JP).
//
// Lines come whole from the transport (a POP3 line is never cut below 64 MiB);
// collected text grows geometrically, so a response of N bytes costs O(N).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codec/CUtil.h"
#include "codec/Unicode.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// The C library's white space in the "C" locale, on the byte taken as unsigned.
bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

constexpr std::string_view kTerminator = "\r\n.\r\n";

}  // namespace

// ---- RecvUntilDot ------------------------------------------------------------------

int16_t Pop3Core::RecvUntilDot(std::string& buffer) {
    try {
        buffer.clear();
        for (;;) {
            const char* line = ReceiveLine();
            if (line == nullptr) {
                // A response cut short by the connection is a failure, never a
                // (shorter) message.
                return Pop3Status::kReceiveFailed;
            }
            const std::size_t length = ReceivedLineLength();
            buffer.append(line, length).append("\r\n");
            if (IsTerminator(line, length)) {
                return 0;
            }
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(buffer);
        return Pop3Status::kNoMemory;
    }
}

// ---- fixRetrCommand ------------------------------------------------------------------

void Pop3Core::fixRetrCommand(const char* buffer, std::size_t length) {
    const std::string_view text(buffer, length);
    if (text.find(kTerminator) != std::string_view::npos || text == ".\r\n") {
        return;
    }
    // How much of the terminator the buffer already ends with, longest first.
    std::size_t matched = 0;
    for (std::size_t n = kTerminator.size() - 1; n > 0; --n) {
        if (text.size() >= n && text.substr(text.size() - n) == kTerminator.substr(0, n)) {
            matched = n;
            break;
        }
    }
    // An error reply after the response stops the drain. Tested after every byte,
    // it can only have just been completed, so the last bytes are all that is kept.
    constexpr std::string_view kErrorReply = "\r\n-ERR";
    std::string last;
    while (matched < kTerminator.size()) {
        char byte = 0;
        if (RecvUpTo(&byte, 1) != 0) {
            return;
        }
        last += byte;
        if (last.size() > kErrorReply.size()) {
            last.erase(0, 1);
        }
        if (byte == kTerminator[matched]) {
            ++matched;
        } else {
            matched = byte == '\r' ? 1 : 0;
        }
        if (last == kErrorReply) {
            return;
        }
    }
}

// ---- ReceiveMultiLineMsg ---------------------------------------------------------------

void Pop3Core::ResetHeaderReader() {
    m_szWorkBuf.fill('\0');
    m_lookAhead.clear();
    m_bodyLinesAhead.clear();
    m_fromLineSkipped = false;
    m_bResponseEnded = false;
}

const char* Pop3Core::NextHeaderLine(std::size_t& length) {
    const char* line = ReceiveLine();
    if (line == nullptr) {
        m_bResponseEnded = true;
        length = 0;
        return nullptr;
    }
    length = ReceivedLineLength();
    m_bResponseEnded = IsTerminator(line, length);
    return line;
}

char* Pop3Core::ReceiveMultiLineMsg(int32_t& bflag) {
    bflag = 1;
    std::string field;
    if (m_szWorkBuf[0] == '\0') {
        std::size_t length = 0;
        const char* line = NextHeaderLine(length);
        if (line == nullptr) {
            bflag = 0;
            return nullptr;
        }
        if (length == 0 || IsTerminator(line, length)) {
            bflag = 0;
            std::memcpy(m_szLineBuf.data(), line, length);
            m_szLineBuf[length] = '\0';
            return m_szLineBuf.data();
        }
        field.assign(line, length);
    } else {
        field.swap(m_lookAhead);
        m_lookAhead.clear();
        m_szWorkBuf[0] = '\0';
        if (field == ".") {
            bflag = 0;
            m_bResponseEnded = true;
            std::memcpy(m_szLineBuf.data(), ".", 2);
            return m_szLineBuf.data();
        }
    }

    for (;;) {
        std::size_t length = 0;
        const char* line = NextHeaderLine(length);
        if (line == nullptr) {
            bflag = 0;
            return nullptr;
        }
        if (length == 0) {
            bflag = 0;
            break;
        }
        if (!IsWhiteSpace(line[0])) {
            // The next field (or "."): kept as the look-ahead, whole.
            m_lookAhead.assign(line, length);
            const std::size_t kept = std::min(length, m_szWorkBuf.size() - 1);
            std::memcpy(m_szWorkBuf.data(), line, kept);
            m_szWorkBuf[kept] = '\0';
            if (m_szWorkBuf[0] == '\0') {
                m_szWorkBuf[0] = ' ';  // a look-ahead starting with a zero byte still counts
            }
            break;
        }
        // A continuation line: unfolding removes only the line break (RFC 5322
        // section 2.2.3); the decoder drops white space between adjacent words.
        field.append(line, length);
    }

    // The decoded field (UTF-8; a CP932 byte may become three) is cut to the line
    // buffer on a character boundary.
    const std::size_t fieldEnd = std::min(field.size(), std::strlen(field.c_str()));
    field.resize(fieldEnd);
    std::string decoded;
    if (field.find("=?") != std::string::npos || !Unicode::IsAscii(field)) {
        // Encoded words, and raw 8-bit text: UTF-8 when valid, else CP932.
        decoded = CUtil::DecodeHeaderText(field);
    } else if (field.find('\x1b') != std::string::npos) {
        decoded = Unicode::FromCharset("ISO-2022-JP", field);
    } else {
        decoded.swap(field);
    }
    const std::size_t length =
        Unicode::BoundaryAtOrBefore(std::string_view(decoded.c_str()), kPop3FieldLimit);
    std::memcpy(m_szLineBuf.data(), decoded.data(), length);
    m_szLineBuf[length] = '\0';
    return m_szLineBuf.data();
}

// ---- Draining ---------------------------------------------------------------------------

bool Pop3Core::DrainResponse() {
    for (;;) {
        const char* line = ReceiveLine();
        if (line == nullptr || IsTerminator(line, ReceivedLineLength())) {
            m_bResponseEnded = true;
            return line != nullptr;
        }
    }
}

bool Pop3Core::FinishResponse() {
    return m_bResponseEnded || DrainResponse();
}

}  // namespace Korvel
