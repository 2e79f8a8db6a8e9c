// The body of the message being sent: the DocInput text or the body file, read
// once per transaction and made ready for the charset it goes out in
// (smtp/SmtpUtf8Text.h: CP932 for ISO-2022-JP, canonical UTF-8 for UTF-8); the
// Japanese-text test of the body and the size estimate of partial sending.
#include <array>
#include <cstring>
#include <vector>

#include "codec/SjisChecks.h"
#include "platform/File.h"
#include "platform/MultiByte.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpPartEncoding.h"
#include "smtp/SmtpStatus.h"
#include "smtp/SmtpUtf8Text.h"

namespace Korvel {

namespace {

/// The body file is read, measured and probed in chunks of this many bytes.
constexpr size_t kBodyChunkSize = 4095;

/// The body file is read from the disk in pieces of this many bytes, so that a
/// large body takes a few reads instead of one per stream-buffer's worth.
constexpr size_t kFileReadSize = 256 * 1024;

/// Reads the whole file without its zero bytes; a piece shorter than
/// kFileReadSize is the last one. Returns 0, or the error number of a read that
/// failed before the end of the file.
int ReadWholeFile(Platform::File& file, std::string& text) {
    std::vector<char> chunk(kFileReadSize);
    for (;;) {
        const size_t got = file.Read(chunk.data(), chunk.size());
        AppendWithoutZeros({chunk.data(), got}, text);
        if (got < chunk.size()) {
            return file.AtEnd() ? 0 : std::max(file.LastError(), 1);
        }
    }
}

}  // namespace

bool SmtpCore::HasBody() const {
    return m_DocInType != 0 || !m_DocInput.IsEmpty();
}

int16_t SmtpCore::ReadBodyText(std::string_view& text) {
    if (m_bBodyTextRead != 0) {
        text = m_BodyFileText;
        return 0;
    }
    const auto setting = static_cast<OutgoingCharsetValues>(m_OutgoingCharset);
    if (m_DocInType == 0) {
        PreparedText prepared = PrepareHostText(BytesOf(m_DocInput), false, setting);
        m_BodyTextCharset = prepared.charset;
        m_BodyFileText = std::move(prepared.text);
        m_sBodyReadStatus = 0;
        m_bBodyTextRead = m_bKeepBodyText;
        text = m_BodyFileText;
        return 0;
    }
    m_BodyFileText.clear();
    Platform::File file;
    std::string path;
    if (const int16_t status = OpenBodyFile(file, path); status != 0) {
        return status;
    }
    if (const auto size = Platform::FileSizeUtf8(path)) {
        m_BodyFileText.reserve(static_cast<size_t>(std::max<int64_t>(*size, 0)));
    }
    // A body cut short by a read error is never sent as if it were whole.
    if (const int readError = ReadWholeFile(file, m_BodyFileText); readError != 0) {
        m_BodyFileText.clear();
        return FailBodyRead(SmtpStatus::kFileError, readError);
    }
    // A host text file: UTF-8 when it is valid UTF-8, else Shift-JIS.
    PreparedText prepared = PrepareHostText(m_BodyFileText, true, setting);
    m_BodyTextCharset = prepared.charset;
    m_BodyFileText = std::move(prepared.text);
    m_sBodyReadStatus = 0;
    m_bBodyTextRead = m_bKeepBodyText;
    text = m_BodyFileText;
    return 0;
}

// A failure is kept for BodyReadStatus and shown once, here.
int16_t SmtpCore::FailBodyRead(int16_t status, int error) {
    m_sBodyReadStatus = status;
    ErrorMessage(status, error);
    return status;
}

int16_t SmtpCore::OpenBodyFile(Platform::File& file, std::string& path) {
    if (m_DocInFileName.IsEmpty()) {
        return FailBodyRead(SmtpStatus::kFileName, 0);
    }
    int error = 0;
    path = FileSystemPath(m_DocInFileName, m_DocInFileNameHost);
    file = Platform::OpenFileUtf8(path, "rb", error);
    if (!file.IsOpen()) {
        m_dwLastOSError = error;
        return FailBodyRead(SmtpStatus::OfFileError(error), error);
    }
    return 0;
}

int16_t SmtpCore::OpenBodyStream() {
    std::string path;
    if (const int16_t status = OpenBodyFile(m_BodyFile, path); status != 0) {
        return status;
    }
    m_BodyFileLength =
        static_cast<uint64_t>(std::max<int64_t>(Platform::FileSizeUtf8(path).value_or(0), 0));
    if (m_BodyFileLength == 0) {
        // Empty, or a file that tells no size (/proc): read whole to its end.
        m_BodyFile = Platform::File();
        return 0;
    }
    // A body that cannot be read through is never begun.
    if (!ScanTextFile(m_BodyFile, m_BodyFileLength,
                      static_cast<OutgoingCharsetValues>(m_OutgoingCharset),
                      m_ContentTransferEncoding == 1, m_BodyScan)) {
        const int readError = std::max(m_BodyFile.LastError(), 1);
        m_BodyFile = Platform::File();
        return FailBodyRead(SmtpStatus::kFileError, readError);
    }
    m_sBodyReadStatus = 0;
    m_bBodyStreamed = 1;
    return 0;
}

int16_t SmtpCore::BodyCharset(const char*& charset) {
    if (m_bBodyStreamed != 0) {
        charset = CharsetLabelOf(m_BodyScan);
        return 0;
    }
    std::string_view body;
    if (const int16_t status = ReadBodyText(body); status != 0) {
        return status;
    }
    charset = m_BodyTextCharset == TextCharset::kUtf8 ? "UTF-8" : CharsetOf(body);
    return 0;
}

const char* SmtpCore::BodyTransferEncoding() const {
    if (m_bBodyStreamed != 0) {
        return TransferEncodingOf(m_BodyScan.encoding);
    }
    return m_BodyTextCharset == TextCharset::kUtf8 ? Utf8TransferEncoding(m_ContentTransferEncoding)
                                                   : "7bit";
}

bool SmtpCore::BodySendsUtf8() const {
    return m_bBodyStreamed != 0 ? SendsUtf8(m_BodyScan.encoding)
                                : m_BodyTextCharset == TextCharset::kUtf8;
}

int16_t SmtpCore::CheckIfBodyContainsKanji() {
    if (m_bBodyStreamed != 0) {
        m_bMime = m_BodyScan.leadByte ? 1 : m_bMime;
        return 0;
    }
    std::string_view body;
    const int16_t status = ReadBodyText(body);
    if (status != 0) {
        return status;
    }
    if (m_BodyTextCharset == TextCharset::kUtf8) {
        m_bMime = 1;
        return 0;
    }
    for (const char c : body) {
        if (Platform::IsLeadByte(static_cast<unsigned char>(c))) {
            m_bMime = 1;
            break;
        }
    }
    return 0;
}

int16_t SmtpCore::StreamedBodyLengthOfJis(int64_t& total) {
    // The chunks of the whole text below, taken from a window of the file.
    const auto option = static_cast<HankakuKanaConversionValues>(m_CharConvOpt);
    PartDataSource text(m_BodyFile, m_BodyFileLength, m_BodyScan.encoding,
                        TextPartCutOptions(option));
    std::array<char, kBodyChunkSize + 1> chunk{};
    std::string_view ahead;
    while (text.PeekText(kBodyChunkSize, ahead) && !ahead.empty()) {
        size_t length = std::min(kBodyChunkSize, ahead.size());
        std::memcpy(chunk.data(), ahead.data(), length);
        chunk[length] = '\0';
        const bool last = length == ahead.size() && text.TextEnds();
        if (!last) {
            length = static_cast<size_t>(CheckKanjiString(chunk.data(), static_cast<long>(length)));
        }
        total += GetLengthOfJIS(chunk.data(), option);
        text.SkipText(std::max<size_t>(length, 1));
    }
    if (text.ReadError() != 0) {
        m_sBodyReadStatus = SmtpStatus::kFileError;
        ErrorMessage(SmtpStatus::kFileError, text.ReadError());
        return SmtpStatus::kFileError;
    }
    return 0;
}

int16_t SmtpCore::BodyLengthOfUtf8(std::string_view body, int64_t& total) {
    // The encoded lines themselves, as they will be sent.
    if (m_bBodyStreamed != 0) {
        PartDataSource lines(m_BodyFile, m_BodyFileLength, m_BodyScan.encoding, BodyCutOptions{});
        std::string_view line;
        while (lines.Next(line)) {
            total += static_cast<int64_t>(line.size());
        }
        if (lines.ReadError() != 0) {
            m_sBodyReadStatus = SmtpStatus::kFileError;
            ErrorMessage(SmtpStatus::kFileError, lines.ReadError());
            return SmtpStatus::kFileError;
        }
        return 0;
    }
    EncodedTextCutter cutter(body, m_ContentTransferEncoding == 1);
    std::string_view line;
    while (cutter.Next(line)) {
        total += static_cast<int64_t>(line.size());
    }
    return 0;
}

int16_t SmtpCore::EstimateMessageSize(int32_t& estimate) {
    std::string_view body;
    if (m_bBodyStreamed == 0) {
        if (const int16_t status = ReadBodyText(body); status != 0) {
            return status;
        }
    }
    const auto option = static_cast<HankakuKanaConversionValues>(m_CharConvOpt);
    int64_t total = 0;
    if (BodySendsUtf8()) {
        if (const int16_t status = BodyLengthOfUtf8(body, total); status != 0) {
            return status;
        }
    } else if (m_bBodyStreamed != 0) {
        if (const int16_t status = StreamedBodyLengthOfJis(total); status != 0) {
            return status;
        }
    } else if (m_DocInType == 0) {
        total = GetLengthOfJIS(std::string(body).c_str(), option);
    } else {
        // The file is measured chunk by chunk, each ending on a whole character, as
        // the converter will see it; every chunk closes its own double-byte run.
        std::array<char, kBodyChunkSize + 1> chunk{};
        size_t position = 0;
        while (position < body.size()) {
            size_t length = std::min(kBodyChunkSize, body.size() - position);
            std::memcpy(chunk.data(), body.data() + position, length);
            chunk[length] = '\0';
            const bool last = position + length >= body.size();
            if (!last) {
                length =
                    static_cast<size_t>(CheckKanjiString(chunk.data(), static_cast<long>(length)));
            }
            total += GetLengthOfJIS(chunk.data(), option);
            position += std::max<size_t>(length, 1);
        }
    }
    for (int slot = 0; slot < m_sPartNum; ++slot) {
        total += m_lPartSize[static_cast<size_t>(slot)];
    }
    estimate = static_cast<int32_t>(std::min<int64_t>(total, INT32_MAX));
    return 0;
}

}  // namespace Korvel
