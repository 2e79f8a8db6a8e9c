// The part store of the SMTP engine: attachments (SendMultiMessage) and inline
// images (AttachImage) composed and encoded when they are added, and removed one
// at a time or all together. Part headers follow RFC 2045 and RFC 2183
// (Content-Disposition); Japanese file names are quoted RFC 2047 encoded words with
// their RFC 2231 form beside them, or raw ISO-2022-JP (RFC 1468); other non-ASCII
// names are quoted UTF-8 encoded words with their RFC 2231 UTF-8 form beside them.
//
// A part from a file keeps the file open and is encoded while it is sent, so
// that its memory does not grow with the file; a text file is read through once
// here for its charset (UTF-8 or Shift-JIS), the charset it goes out in
// (ISO-2022-JP as 7bit text, or UTF-8 in Base64 or quoted-printable) and its
// size. Text from DocInput is converted here and held.
//
// Statuses: 121 not connected; 191 the store is full (100 parts); 192 no such
// part; 193 a content type, description, content id or file name that would
// break the header (CR, LF, a zero byte; "<" or ">" in a content id); 153 an empty
// DocInput; 152 no file name or no such file; 151 the file may not be read; 155
// another file error (its number shown; m_dwLastOSError holds it after a failed
// open); 200 no memory. A failure leaves the store as it was.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>
#include <string_view>

#include "platform/File.h"
#include "smtp/SmtpCharsets.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpPartEncoding.h"
#include "smtp/SmtpPartSource.h"
#include "smtp/SmtpStatus.h"
#include "smtp/SmtpUtf8Text.h"

namespace Korvel {

namespace {

/// The error number shown when a file could not be read to its end.
constexpr int kReadErrorNumber = EIO;

/// Shows `status`, with `number` for its "%d", and returns it.
int16_t ShowStatus(SmtpCore& core, int16_t status, int32_t number = 0) {
    core.ErrorMessage(status, number);
    return status;
}

/// 0 when a part may be added: the session is connected and a slot is free; else
/// 121 or 191, shown.
int16_t CheckRoomForPart(SmtpCore& core) {
    if (core.m_bConnected == 0) {
        return ShowStatus(core, SmtpStatus::kNotConnected);
    }
    if (core.m_sPartNum >= kSmtpMaxParts) {
        return ShowStatus(core, SmtpStatus::kStoreFull);
    }
    return 0;
}

/// True when the major type of `type` (the text before "/") is "text", in any case.
bool IsTextType(std::string_view type) {
    const std::string_view major = type.substr(0, type.find('/'));
    constexpr std::string_view kText = "text";
    return major.size() == kText.size() &&
           std::equal(major.begin(), major.end(), kText.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

/// A content id goes between "<" and ">" on a header line of its own.
bool IsSafeContentId(std::string_view id) {
    return id.find_first_of(std::string_view("\r\n\0<>", 5)) == std::string_view::npos;
}

/// What a new part is made of.
struct PartRequest {
    SmtpPartKind kind = kPartAttachment;
    /// The text m_DocInput instead of a file.
    bool fromDocInput = false;
    /// The file (CP932 path), when not fromDocInput; its name in the header.
    CString fileName;
    /// The UTF-8 path that opens it (SmtpCore::FileSystemPath).
    std::string filePath;
    /// The Content-ID of an inline image, without "<" and ">".
    CString contentId;
};

/// The charset label and transfer encoding of a part's data, once it is read.
struct PartForm {
    std::string charset;
    std::string transfer = "7bit";
};

/// Encodes canonical UTF-8 text into held lines: Base64, or quoted-printable with
/// an empty last line for a text that ends with a line end (its own line end,
/// since the CR LF before the delimiter is the delimiter's).
PartEncodeResult EncodeUtf8TextPart(std::string_view text, bool quotedPrintable,
                                    PartDataBuffer& out) {
    const uint64_t guess = text.size() + text.size() / 2 + 256;
    if (!out.Reserve(static_cast<size_t>(std::min<uint64_t>(guess, PartDataBuffer::kMaxBytes)))) {
        return PartEncodeResult::NoMemory;
    }
    EncodedTextCutter cutter(text, quotedPrintable);
    std::string_view line;
    while (cutter.Next(line)) {
        if (!out.AddLine(line)) {
            return PartEncodeResult::NoMemory;
        }
    }
    if (quotedPrintable && EndsWithLineEnd(text) && !out.AddLine({})) {
        return PartEncodeResult::NoMemory;
    }
    return PartEncodeResult::Done;
}

/// The type of a part and how its data is encoded, before the data is read.
struct PartType {
    /// The Content-Type value before any charset parameter.
    std::string type;
    PartEncoding encoding = PartEncoding::Base64;
    /// A non-text m_ContentType is written with "; Charset=US-ASCII".
    bool asciiCharset = false;
};

/// Composes and encodes parts for one engine.
class PartComposer {
  public:
    explicit PartComposer(SmtpCore& core) : m_core(core) {}

    /// Adds the part: header block, data, size and kind in the next free slot.
    int16_t Add(const PartRequest& request);

  private:
    PartType ChooseType(const PartRequest& request);
    int16_t EncodeData(const PartRequest& request, const PartType& type, PartDataBuffer& data,
                       PartForm& form, size_t& dataSize);
    /// Keeps the open `file` of a Base64 or quoted-printable part for the send;
    /// `dataSize` becomes its encoded characters. 0, or 155 when the file cannot
    /// be read to `length` (measuring quoted-printable reads it once).
    int16_t KeepForStreaming(Platform::File& file, uint64_t length, StreamedEncoding encoding,
                             size_t& dataSize);
    /// Keeps the open `file` of a text part for the send: its charset (UTF-8 or
    /// Shift-JIS) judged, then its lines converted once to learn `charset` and
    /// `dataSize` (the lines with their CR LF) without keeping them. 0, or 155.
    int16_t KeepTextForStreaming(Platform::File& file, uint64_t length,
                                 HankakuKanaConversionValues kana, PartForm& form,
                                 size_t& dataSize);
    /// The open file of a streamed part, its length and encoding.
    Platform::File m_streamed;
    uint64_t m_streamedLength = 0;
    StreamedEncoding m_streamedEncoding = StreamedEncoding::Base64;
    HankakuKanaConversionValues m_streamedKana = tkKanaConv;
    CString ComposeHeader(const PartRequest& request, const PartType& type, const PartForm& form);
    OutgoingCharsetValues Setting() const { return m_core.Setting(); }
    int16_t FailOpen(int error);
    int16_t Fail(int16_t status, int32_t number = 0) { return ShowStatus(m_core, status, number); }

    SmtpCore& m_core;
};

int16_t PartComposer::FailOpen(int error) {
    m_core.m_dwLastOSError = error;
    return Fail(SmtpStatus::OfFileError(error), error);
}

PartType PartComposer::ChooseType(const PartRequest& request) {
    PartType chosen;
    const auto encoded = m_core.m_ContentTransferEncoding == 0 ? PartEncoding::Base64
                                                               : PartEncoding::QuotedPrintable;
    if (request.fromDocInput) {
        chosen.type = m_core.m_BodyContentType == 1 ? "text/html" : "text/plain";
        chosen.encoding = PartEncoding::Text;
        return chosen;
    }
    const std::string_view given = BytesOf(m_core.m_ContentType);
    if (!given.empty()) {
        chosen.type = given;
        // A text type is always converted (to ISO-2022-JP as 7bit, or to UTF-8 in
        // the transfer encoding), Japanese or not, so that its charset label is true.
        chosen.encoding = IsTextType(given) ? PartEncoding::Text : encoded;
        chosen.asciiCharset = chosen.encoding != PartEncoding::Text;
        return chosen;
    }
    CString extension;
    CString found;
    if (m_core.GetFileNameExtension(request.fileName, extension) != 0 &&
        m_core.GetCTypeFromRegistry(extension, found) != 0) {
        chosen.type = BytesOf(found);
        chosen.encoding = IsTextType(chosen.type) ? PartEncoding::Text : encoded;
        return chosen;
    }
    chosen.type = "application/octet-stream";
    chosen.encoding = encoded;
    return chosen;
}

int16_t PartComposer::EncodeData(const PartRequest& request, const PartType& type,
                                 PartDataBuffer& data, PartForm& form, size_t& dataSize) {
    const auto kana = static_cast<HankakuKanaConversionValues>(m_core.m_CharConvOpt);
    if (request.fromDocInput) {
        const PreparedText text = PrepareHostText(BytesOf(m_core.m_DocInput), false, Setting());
        PartEncodeResult result = PartEncodeResult::Done;
        if (text.charset == TextCharset::kUtf8) {
            form.charset = "UTF-8";
            form.transfer = Utf8TransferEncoding(m_core.m_ContentTransferEncoding);
            result = EncodeUtf8TextPart(text.text, m_core.m_ContentTransferEncoding == 1, data);
        } else {
            form.charset = SmtpCore::CharsetOf(text.text);
            result = EncodeTextPart(text.text, kana, data);
        }
        if (result != PartEncodeResult::Done) {
            return Fail(SmtpStatus::kNoMemory);
        }
        // Each line and its separator, as stored.
        dataSize = data.Length();
        return 0;
    }

    int error = 0;
    Platform::File file = Platform::OpenFileUtf8(request.filePath, "rb", error);
    if (!file.IsOpen()) {
        return FailOpen(error);
    }
    const uint64_t length = static_cast<uint64_t>(
        std::max<int64_t>(Platform::FileSizeUtf8(request.filePath).value_or(0), 0));
    if (type.encoding != PartEncoding::Text) {
        return KeepForStreaming(file, length,
                                type.encoding == PartEncoding::Base64
                                    ? StreamedEncoding::Base64
                                    : StreamedEncoding::QuotedPrintable,
                                dataSize);
    }
    return KeepTextForStreaming(file, length, kana, form, dataSize);
}

int16_t PartComposer::KeepTextForStreaming(Platform::File& file, uint64_t length,
                                           HankakuKanaConversionValues kana, PartForm& form,
                                           size_t& dataSize) {
    TextFileScan scan;
    if (!ScanTextFile(file, length, Setting(), m_core.m_ContentTransferEncoding == 1, scan)) {
        return Fail(SmtpStatus::kFileError, kReadErrorNumber);
    }
    const StreamedEncoding encoding = scan.encoding;
    uint64_t bytes = 0;
    PartDataSource lines(file, length, encoding, kana);
    std::string_view line;
    while (lines.Next(line)) {
        // The line with the CR LF it gets on the wire.
        bytes += line.size() + 2;
    }
    if (lines.ReadError() == ENOMEM) {
        return Fail(SmtpStatus::kNoMemory);
    }
    if (lines.ReadError() != 0) {
        return Fail(SmtpStatus::kFileError, kReadErrorNumber);
    }
    form.charset = CharsetLabelOf(scan);
    form.transfer = TransferEncodingOf(encoding);
    dataSize = static_cast<size_t>(std::min<uint64_t>(bytes, SIZE_MAX));
    m_streamed = std::move(file);
    m_streamedLength = length;
    m_streamedEncoding = encoding;
    m_streamedKana = kana;
    return 0;
}

int16_t PartComposer::KeepForStreaming(Platform::File& file, uint64_t length,
                                       StreamedEncoding encoding, size_t& dataSize) {
    // The size is that of the encoded characters only: Base64's follows from the
    // length, quoted-printable's from encoding the file once without keeping it.
    uint64_t characters = Base64PartCharacters(length);
    if (encoding == StreamedEncoding::QuotedPrintable) {
        characters = 0;
        PartDataSource lines(file, length, encoding);
        std::string_view line;
        while (lines.Next(line)) {
            characters += line.size();
        }
        if (lines.ReadError() != 0) {
            return Fail(SmtpStatus::kFileError, kReadErrorNumber);
        }
    }
    dataSize = static_cast<size_t>(std::min<uint64_t>(characters, SIZE_MAX));
    m_streamed = std::move(file);
    m_streamedLength = length;
    m_streamedEncoding = encoding;
    return 0;
}

CString PartComposer::ComposeHeader(const PartRequest& request, const PartType& type,
                                    const PartForm& form) {
    CString name;
    const bool named =
        !request.fromDocInput && m_core.GetFileNameWithDQ(request.fileName, name) != 0;

    LineListBuilder lines;
    std::string contentType = "Content-Type: " + type.type;
    if (type.encoding == PartEncoding::Text) {
        contentType += "; Charset=" + form.charset;
    } else if (type.asciiCharset) {
        contentType += "; Charset=US-ASCII";
    }
    // A Japanese name goes out twice: quoted encoded words for older Japanese
    // readers, and the RFC 2231 form that every current reader finds.
    const auto nameParameter = [&](const char* attribute) {
        const std::string extended = m_core.FileNameExtendedParameter(request.fileName, attribute);
        const std::string quoted(BytesOf(name));
        if (extended.empty()) {
            return "; " + std::string(attribute) + "=" + quoted;
        }
        return std::string(";\0 ", 3) + attribute + "=" + quoted + ";" + extended;
    };
    if (named) {
        contentType += nameParameter("name");
    }
    lines.AddLine(contentType);

    const std::string transfer = type.encoding == PartEncoding::Text     ? form.transfer
                                 : type.encoding == PartEncoding::Base64 ? "base64"
                                                                         : "quoted-printable";
    lines.AddLine("Content-Transfer-Encoding: " + transfer);

    if (request.kind == kPartAttachment) {
        if (!m_core.m_ContentDescription.IsEmpty()) {
            m_core.AddHeaderLine(lines,
                                 "Content-Description: ", BytesOf(m_core.m_ContentDescription));
        }
        if (named) {
            lines.AddLine("Content-Disposition: attachment" + nameParameter("filename"));
        }
    } else if (!request.contentId.IsEmpty()) {
        lines.AddLine("Content-ID: <" + std::string(BytesOf(request.contentId)) + ">");
    }
    return lines.Finish();
}

int16_t PartComposer::Add(const PartRequest& request) {
    const PartType type = ChooseType(request);
    PartDataBuffer data;
    PartForm form;
    size_t dataSize = 0;
    if (const int16_t status = EncodeData(request, type, data, form, dataSize); status != 0) {
        return status;
    }
    const CString header = ComposeHeader(request, type, form);
    const uint64_t size = static_cast<uint64_t>(header.GetLength()) + dataSize;
    if (size > static_cast<uint64_t>(INT32_MAX)) {
        return Fail(SmtpStatus::kNoMemory);
    }
    const size_t dataLength = data.Length();
    std::unique_ptr<char[]> block = data.Release();
    if (!block) {
        return Fail(SmtpStatus::kNoMemory);
    }

    const int slot = m_core.m_sPartNum;
    const auto index = static_cast<size_t>(slot);
    m_core.m_PartHeaders[slot] = header;
    m_core.m_pPartData[index] = std::move(block);
    m_core.m_PartDataLength[index] = dataLength;
    m_core.m_PartFile[index] = std::move(m_streamed);
    m_core.m_PartFileLength[index] = m_streamedLength;
    m_core.m_sPartFileEncoding[index] = static_cast<int16_t>(m_streamedEncoding);
    m_core.m_sPartKanaOption[index] = static_cast<int16_t>(m_streamedKana);
    m_core.m_lPartSize[index] = static_cast<int32_t>(size);
    m_core.m_sPartKind[index] = request.kind;
    m_core.m_bMime = 1;
    ++m_core.m_sPartNum;
    if (request.kind == kPartInlineImage) {
        ++m_core.m_sImageCount;
    } else {
        ++m_core.m_sAttachCount;
    }
    return 0;
}

}  // namespace

int16_t SmtpCore::SendMultiMessage(int16_t& pPartNumber, const CString* ContType,
                                   const CString* ContEncode) {
    if (const int16_t status = CheckRoomForPart(*this); status != 0) {
        return status;
    }
    if (const int16_t status = RefuseOversizedValues(); status != 0) {
        return status;
    }
    // A content type that would break the header is refused before it is taken
    // over, so that it cannot spoil later parts either.
    if (ContType != nullptr && !IsCommandSafe(*ContType)) {
        return ShowStatus(*this, SmtpStatus::kBadParameter);
    }
    if (ContType != nullptr) {
        m_ContentType = *ContType;
    }
    if (ContEncode != nullptr) {
        const std::string_view encoding = BytesOf(*ContEncode);
        if (encoding == "base64") {
            m_ContentTransferEncoding = 0;
        } else if (encoding == "quoted-printable") {
            m_ContentTransferEncoding = 1;
        }
    }
    if (!IsCommandSafe(m_ContentType) || !IsCommandSafe(m_ContentDescription)) {
        return ShowStatus(*this, SmtpStatus::kBadParameter);
    }

    PartRequest request;
    request.kind = kPartAttachment;
    if (m_DocInType == 0) {
        if (m_DocInput.IsEmpty()) {
            return ShowStatus(*this, SmtpStatus::kEmptyDocInput);
        }
        request.fromDocInput = true;
    } else {
        if (m_DocInFileName.IsEmpty()) {
            return ShowStatus(*this, SmtpStatus::kFileName);
        }
        if (!IsCommandSafe(m_DocInFileName)) {
            return ShowStatus(*this, SmtpStatus::kBadParameter);
        }
        // The file is only read, so reading is what has to be allowed.
        request.filePath = FileSystemPath(m_DocInFileName, m_DocInFileNameHost);
        if (const int error =
                Platform::CheckFileAccessUtf8(request.filePath, Platform::FileAccess::Read);
            error != 0) {
            return ShowStatus(*this, SmtpStatus::OfFileError(error), error);
        }
        request.fileName = m_DocInFileName;
    }
    if (const int16_t status = PartComposer(*this).Add(request); status != 0) {
        return status;
    }
    pPartNumber = m_sPartNum;
    return 0;
}

int16_t SmtpCore::AttachImage(const CString& FileName, const CString& ContentID,
                              std::string_view hostFileName) {
    if (const int16_t status = CheckRoomForPart(*this); status != 0) {
        return status;
    }
    if (const int16_t status = RefuseOversizedValues(); status != 0) {
        return status;
    }
    if (FileName.IsEmpty()) {
        return ShowStatus(*this, SmtpStatus::kFileName);
    }
    if (!IsCommandSafe(FileName) || !IsSafeContentId(BytesOf(ContentID)) ||
        !IsCommandSafe(m_ContentType)) {
        return ShowStatus(*this, SmtpStatus::kBadParameter);
    }
    PartRequest request;
    request.filePath = FileSystemPath(FileName, hostFileName);
    if (const int error =
            Platform::CheckFileAccessUtf8(request.filePath, Platform::FileAccess::Read);
        error != 0) {
        return ShowStatus(*this, SmtpStatus::OfFileError(error), error);
    }
    request.kind = kPartInlineImage;
    request.fileName = FileName;
    request.contentId = ContentID;
    return PartComposer(*this).Add(request);
}

int16_t SmtpCore::CancelMultiMessage(int16_t partNumber) {
    if (m_bConnected == 0) {
        return ShowStatus(*this, SmtpStatus::kNotConnected);
    }
    if (partNumber < 1 || partNumber > m_sPartNum) {
        return ShowStatus(*this, SmtpStatus::kNoSuchPart);
    }
    const int removed = partNumber - 1;
    if (m_sPartKind[static_cast<size_t>(removed)] == kPartInlineImage) {
        --m_sImageCount;
    } else {
        --m_sAttachCount;
    }
    ClearPartSlot(removed);
    for (int slot = removed; slot + 1 < m_sPartNum; ++slot) {
        const auto to = static_cast<size_t>(slot);
        const auto from = to + 1;
        m_PartHeaders[slot] = m_PartHeaders[slot + 1];
        m_pPartData[to] = std::move(m_pPartData[from]);
        m_PartDataLength[to] = m_PartDataLength[from];
        m_PartFile[to] = std::move(m_PartFile[from]);
        m_PartFileLength[to] = m_PartFileLength[from];
        m_sPartFileEncoding[to] = m_sPartFileEncoding[from];
        m_sPartKanaOption[to] = m_sPartKanaOption[from];
        m_lPartSize[to] = m_lPartSize[from];
        m_sPartKind[to] = m_sPartKind[from];
    }
    --m_sPartNum;
    ClearPartSlot(m_sPartNum);
    if (m_sPartNum == 0) {
        m_bMime = 0;
    }
    return 0;
}

int16_t SmtpCore::CancelAllMessage() {
    if (m_bConnected == 0) {
        return ShowStatus(*this, SmtpStatus::kNotConnected);
    }
    ReleaseAllParts();
    return 0;
}

}  // namespace Korvel
