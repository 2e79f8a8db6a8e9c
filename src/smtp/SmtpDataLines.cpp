// The DATA writer of the SMTP engine (RFC 5321 section 4.5.2): every line sent
// inside DATA passes here once and is dot-stuffed here, whatever produced it
// (header lines, MIME headers, body lines, part headers and data, fragments).
#include <cstring>

#include "smtp/SmtpCore.h"

namespace Korvel {

namespace {

/// Gathered DATA lines go out once they reach this many bytes.
constexpr size_t kDataBlockSize = 64 * 1024;

constexpr bool IsLineEnd(char c) {
    return c == '\r' || c == '\n';
}

/// Appends `line` to `out` with a "." doubled at the start of every line in it and
/// every line end (CR LF, CR, LF) written as CR LF; a final line end is not
/// written. True when the line ended with a line end.
bool AppendStuffed(std::string_view line, std::string& out) {
    size_t i = 0;
    bool endedWithLineEnd = false;
    while (i < line.size()) {
        if (line[i] == '.') {
            out += '.';
        }
        size_t end = i;
        while (end < line.size() && !IsLineEnd(line[end])) {
            ++end;
        }
        out.append(line.data() + i, end - i);
        if (end == line.size()) {
            return false;
        }
        const size_t endLength =
            line[end] == '\r' && end + 1 < line.size() && line[end + 1] == '\n' ? 2 : 1;
        i = end + endLength;
        endedWithLineEnd = i == line.size();
        if (!endedWithLineEnd) {
            out += "\r\n";
        }
    }
    return endedWithLineEnd;
}

}  // namespace

bool SmtpCore::GathersDataLines() const {
    return (m_TraceOption == 0 || m_TraceFileName.IsEmpty()) && m_bPumpMessage == 0;
}

int32_t SmtpCore::WriteDataLine(std::string_view line) {
    if (GathersDataLines()) {
        AppendStuffed(line, m_DataOut);
        m_DataOut += "\r\n";
        return m_DataOut.size() >= kDataBlockSize ? FlushMailData() : 1;
    }
    // Traced or pumped: each line goes out on its own, traced as a command is.
    std::string stuffed;
    stuffed.reserve(line.size() + 1);
    AppendStuffed(line, stuffed);
    return SendCommandLine(stuffed);
}

int32_t SmtpCore::SendInOneWrite(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 2);
    line.append(text).append("\r\n");
    if (SendWithTrace(line.data(), static_cast<int32_t>(line.size()), text) != 0) {
        return 0;
    }
    TraceOut("\r\n");
    return 1;
}

int32_t SmtpCore::SendCommandLine(std::string_view text) {
    if (m_bPumpMessage != 0) {
        return SendMsg(std::string(text).c_str());
    }
    return SendInOneWrite(text);
}

int32_t SmtpCore::SendSecretCommandLine(std::string_view text, TraceSecret secret) {
    if (m_bPumpMessage != 0) {
        return SendSecretMsg(std::string(text).c_str(), secret);
    }
    // Masked by the trace as SendSecretMsg's line is: the secret is announced for
    // the line's own entry and dropped before the CR LF entry or after a failure.
    m_traceSecret.Announce(secret);
    const int32_t sent = SendInOneWrite(text);
    m_traceSecret.Clear();
    return sent;
}

int32_t SmtpCore::WriteDataPiece(std::string_view piece) {
    // A cancellation stops the message between its lines too, not only in a write.
    if (RefuseTransfer()) {
        return 0;
    }
    if (!GathersDataLines()) {
        return WriteDataLine(piece);
    }
    if (!piece.empty() && piece.front() == '.') {
        m_DataOut += '.';
    }
    m_DataOut.append(piece).append("\r\n");
    return m_DataOut.size() >= kDataBlockSize ? FlushMailData() : 1;
}

int32_t SmtpCore::WriteDataLineList(const char* list) {
    if (list == nullptr) {
        return 1;
    }
    for (const char* line = list; *line != '\0'; line += std::strlen(line) + 1) {
        if (WriteDataLine(line) == 0) {
            return 0;
        }
    }
    return 1;
}

int32_t SmtpCore::FlushMailData() {
    if (m_DataOut.empty()) {
        return 1;
    }
    const int16_t status = Send(m_DataOut.data(), static_cast<int32_t>(m_DataOut.size()));
    m_DataOut.clear();
    return status == 0 ? 1 : 0;
}

}  // namespace Korvel
