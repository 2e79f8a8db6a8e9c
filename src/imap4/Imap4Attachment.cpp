// FetchMailAttachment: one part of a message, decoded, into a file or Result.
// The part's MIME header (BODY[p.MIME]) gives its name, type, charset and
// transfer encoding; its data (BODY[p]) are decoded by that encoding (Base64,
// quoted-printable, or none), and a text part's text is then converted into UTF-8
// from its charset (any charset iconv knows, ISO-2022-JP by the library's own
// reader); a text part that names none is read line by line as Japanese mail has
// always been: lines holding ESC as ISO-2022-JP, other lines as UTF-8 where they
// are valid, else as Shift-JIS. The data are decoded as they arrive and written to
// the file block by block, so a part of any size costs constant memory.
//
// Data come from the literal that ends the "* n FETCH" line, wherever FLAGS
// stands before it (fetching BODY[p] sets \Seen, and servers report the new flags
// in the same response). A file name from the message is reduced to its last
// component ("../../x.exe" is "x.exe") and created inside DocOutFilePath without
// following a symbolic link; an unusable name ("", ".", "..", control bytes)
// gives way to DocOutFileName, failing that to "PART%04d" and the type's
// extension. Names are UTF-8; the host's paths are opened as the host gave them.
// Text the engine converted is written as UTF-8, all else as it came.
//
// Statuses: 2020 no such part (NIL, or no data at all); 2022 the file cannot be
// created (LastOSError set); 2023 a write failed; 2009-2014 transport and
// completion.
#include <algorithm>
#include <cctype>
#include <string>

#include "codec/ReceivedText.h"
#include "codec/Unicode.h"
#include "foundation/received/ReceivedFiles.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

/// Bytes of a streamed literal read at a time.
constexpr std::size_t kStreamBlock = std::size_t{1} << 18;

/// The data of a FETCH response's part item: its literal, or nothing for NIL
/// (also for a FETCH that carries no part item: an unsolicited flag report).
enum class PartData { Literal, Nil, None };

PartData PartDataOf(const Imap4Response& response) {
    const std::string_view line = response.FirstLine();
    if (!IsFetchResponse(line)) {
        return PartData::None;
    }
    if (!response.literals.empty()) {
        return PartData::Literal;
    }
    return line.find("BODY[") != std::string_view::npos ? PartData::Nil : PartData::None;
}

/// How a part's data become what is stored: its transfer decoding, then, for a
/// text part, the conversion of its text from its charset, or of text that names
/// no charset line by line (DecodeJisLines); other data stay the bytes they are.
enum class Transfer { Base64, QuotedPrintable, None };
enum class Content { Text, UnlabelledText, Bytes };
struct Decoding {
    Transfer transfer = Transfer::None;
    Content content = Content::Bytes;
};

/// A line of unlabelled text longer than this is converted without waiting for
/// its end, so that a part without line breaks still costs bounded memory.
constexpr std::size_t kMaxHeldLine = std::size_t{1} << 20;

bool IsTextType(std::string_view type) {
    constexpr std::string_view kText = "text/";
    if (type.size() < kText.size()) {
        return type.empty();
    }
    for (size_t i = 0; i < kText.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(type[i])) != kText[i]) {
            return false;
        }
    }
    return true;
}

Decoding DecodingOf(PartEncoding encoding, std::string_view charset, std::string_view type) {
    Decoding decoding;
    decoding.transfer = encoding == PartEncoding::Base64            ? Transfer::Base64
                        : encoding == PartEncoding::QuotedPrintable ? Transfer::QuotedPrintable
                                                                    : Transfer::None;
    if (!IsTextType(type)) {
        return decoding;  // a picture or a PDF is never converted, whatever it says
    }
    // Japanese mail that names no charset is ISO-2022-JP; other such text is
    // UTF-8 where it is valid, else Shift-JIS. A charset nobody knows keeps the
    // bytes, and so does Base64 "text" that names none: most often a file
    // labelled text by mistake, whose bytes every reader saves.
    const bool unlabelled = charset.empty() && decoding.transfer != Transfer::Base64;
    decoding.content = IsConvertedCharset(ClassifyReceivedCharset(charset)) ? Content::Text
                       : unlabelled ? Content::UnlabelledText
                                    : Content::Bytes;
    return decoding;
}

bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

/// Decodes one part's data as they arrive and hands the result on: to a file, or
/// collected for m_Result. Converted text is written as UTF-8, all else as it came.
class Imap4Core::PartDecoder final : public Imap4Core::LiteralSink {
  public:
    PartDecoder(Imap4Core& core, Decoding decoding, std::string_view charset)
        : m_core(core), m_decoding(decoding), m_text(ClassifyReceivedCharset(charset)) {}

    /// A part whose MIME header came empty is one the message lacks when its data
    /// come empty too (servers answer "{0}" for both): nothing is then written.
    void AbsentWhenEmpty() { m_absentWhenEmpty = true; }
    /// The data came empty for a part whose MIME header came empty: no such part.
    bool Absent() const { return m_absentWhenEmpty && m_taken && m_received == 0; }

    bool Wants(std::string_view line) override {
        if (m_taken || !IsFetchResponse(line) || line.find("BODY[") == std::string_view::npos) {
            return false;
        }
        m_taken = true;
        return true;
    }

    void Take(std::string_view piece) override {
        m_received += piece.size();
        m_decoded.clear();
        switch (m_decoding.transfer) {
            case Transfer::Base64:
                m_base64.Decode(piece, m_decoded);
                break;
            case Transfer::QuotedPrintable:
                m_quotedPrintable.Decode(piece, m_decoded);
                break;
            case Transfer::None:
                break;
        }
        Convert(m_decoding.transfer == Transfer::None ? piece : std::string_view(m_decoded), false);
        Emit();
    }

    /// Flushes what the decoders hold back, closes the file and sets m_Result. The
    /// status: 0, 2022 (the file could not be created), 2023 (a write failed).
    int16_t Finish() {
        m_decoded.clear();
        if (m_decoding.transfer == Transfer::Base64) {
            m_base64.Finish(m_decoded);
        } else if (m_decoding.transfer == Transfer::QuotedPrintable) {
            m_quotedPrintable.Finish(m_decoded);
        }
        Convert(m_decoded, true);
        Emit();
        if (m_taken && m_core.m_DocOutType == 1 && !Absent()) {
            Open();  // an empty part still gets its (empty) file
        }
        if (m_writer.IsOpen() && m_writer.Close() != 0 && m_status == 0) {
            m_status = Imap4Status::kFileWrite;
        }
        if (m_taken && m_core.m_DocOutType != 1) {
            m_core.m_Result = CString(m_result.c_str());  // as text, up to a NUL byte
        }
        return m_status;
    }

    bool Taken() const { return m_taken; }
    /// The file the data went to ("" when none was opened).
    const std::string& FilePath() const { return m_writer.PathUtf8(); }

  private:
    void Emit() {
        if (m_core.m_DocOutType != 1) {
            m_result += m_piece;
            return;
        }
        if (m_piece.empty()) {
            return;
        }
        Open();
        if (m_status != 0) {
            return;  // after a failure the rest of the data are only read
        }
        // converted text is UTF-8 already, and everything else is stored as it came
        if (!m_writer.Write(m_piece, ReceivedFiles::Content::kBytes)) {
            m_status = Imap4Status::kFileWrite;
        }
    }

    /// Puts into m_piece what the transfer-decoded `data` become: text converted
    /// (what waits for the rest of a character or line included when `last`), or
    /// the bytes as they are.
    void Convert(std::string_view data, bool last) {
        m_piece.clear();
        switch (m_decoding.content) {
            case Content::Text:
                m_text.Convert(data, m_piece);
                if (last) {
                    m_text.Finish(m_piece);
                }
                break;
            case Content::UnlabelledText:
                ConvertWholeLines(data);
                if (last) {
                    m_piece += DecodeJisLines(m_line);
                    m_line.clear();
                }
                break;
            case Content::Bytes:
                m_piece.append(data);
                break;
        }
    }

    /// Converts the lines of unlabelled text that `piece` completes into m_piece;
    /// the line it begins waits in m_line for its end.
    void ConvertWholeLines(std::string_view piece) {
        m_line.append(piece);
        const std::size_t lf = m_line.rfind('\n');
        const std::size_t whole =
            lf != std::string::npos
                ? lf + 1
                : (m_line.size() > kMaxHeldLine ? Unicode::CompletePrefix(m_line) : 0);
        m_piece += DecodeJisLines(std::string_view(m_line).substr(0, whole));
        m_line.erase(0, whole);
    }

    /// Creates the file once, when the first data are written or the part ends.
    void Open() {
        if (!m_opened) {
            m_opened = true;
            m_status = m_core.OpenAttachmentFile(m_writer);
        }
    }

    Imap4Core& m_core;
    Decoding m_decoding;
    Base64StreamDecoder m_base64;
    QuotedPrintableStreamDecoder m_quotedPrintable;
    ReceivedTextDecoder m_text;
    /// The data of the piece at hand after their transfer decoding.
    std::string m_decoded;
    /// Unlabelled text: the line whose end has not come yet.
    std::string m_line;
    ReceivedFiles::Writer m_writer;
    std::string m_piece;
    std::string m_result;
    bool m_taken = false;
    bool m_opened = false;
    bool m_absentWhenEmpty = false;
    std::size_t m_received = 0;
    int16_t m_status = 0;
};

int16_t Imap4Core::FetchMailAttachment(int32_t MailNo, int32_t PartNo) {
    m_BodyText.Empty();
    m_szAttachName.clear();
    m_szAttachType.clear();
    m_szAttachCharset.clear();
    m_nAttachEncoding = 0;
    m_nAttachPartNo = PartNo;
    m_savedFilePath.clear();
    if (PartNo < 1) {
        Err(Imap4Status::kBadPartNumber);  // "BODY[0]" names no part
        return Imap4Status::kBadPartNumber;
    }
    const std::string part = std::to_string(PartNo);
    m_bPartSeen = false;
    m_bPartMimeEmpty = false;
    int16_t status =
        RunCommand(kModeAttachmentHeader, MessageFetch(MailNo, "(BODY[" + part + ".MIME])"));
    if (status == 0 && !m_bPartSeen) {
        status = Imap4Status::kBadPartNumber;
        Err(status);
    }
    if (status != 0) {
        return status;
    }

    PartDecoder decoder(
        *this,
        DecodingOf(static_cast<PartEncoding>(m_nAttachEncoding), m_szAttachCharset, m_szAttachType),
        m_szAttachCharset);
    if (m_bPartMimeEmpty) {
        decoder.AbsentWhenEmpty();
    }
    m_pLiteralSink = &decoder;
    status = RunCommand(kModeAttachmentData, MessageFetch(MailNo, "(BODY[" + part + "])"));
    m_pLiteralSink = nullptr;
    const int16_t stored = decoder.Finish();
    if (status != 0) {
        return status;  // shown by RunCommand
    }
    status = decoder.Taken() && !decoder.Absent() ? stored : Imap4Status::kBadPartNumber;
    if (status != 0) {
        Err(status);
        return status;
    }
    m_savedFilePath = decoder.FilePath();
    return 0;
}

int16_t Imap4Core::StreamLiteral(std::size_t size) {
    std::string block(std::min(size, kStreamBlock), '\0');
    for (std::size_t remaining = size; remaining > 0;) {
        const std::size_t piece = std::min(remaining, block.size());
        const int16_t status = RecvUpTo(block.data(), static_cast<int32_t>(piece));
        if (status != 0) {
            return status;
        }
        m_pLiteralSink->Take(std::string_view(block.data(), piece));
        remaining -= piece;
    }
    return 0;
}

int16_t Imap4Core::FetchMailAttachmentPart1(const Imap4Response& response) {
    switch (PartDataOf(response)) {
        case PartData::None:
            return 0;
        case PartData::Nil:
            return Imap4Status::kBadPartNumber;
        case PartData::Literal:
            break;
    }
    m_bPartMimeEmpty = response.literals.front().empty();
    const PartInfo info = GetAttachmentInfo(response.literals.front());
    m_szAttachName = info.name;
    m_szAttachType = info.type;
    m_szAttachCharset = info.charset;
    m_nAttachEncoding = static_cast<int32_t>(info.encoding);
    m_bPartSeen = true;
    return 0;
}

int16_t Imap4Core::FetchMailAttachmentPart2(const Imap4Response& response) {
    // The part's data went to the decoder as they arrived (StreamLiteral); what is
    // left to tell is a part the server reports as NIL.
    return PartDataOf(response) == PartData::Nil ? Imap4Status::kBadPartNumber : 0;
}

int16_t Imap4Core::OpenAttachmentFile(ReceivedFiles::Writer& writer) {
    const bool fromMessage = !m_szAttachName.empty();
    const std::string name = fromMessage ? m_szAttachName : std::string(View(m_DocOutFileName));
    std::string folder = ReceivedFiles::HostPath(m_DocOutFilePath, m_DocOutFilePathHost);
    if (!folder.empty() && !EndsWithSeparator(folder)) {
        folder += '/';
    }
    int error = 0;
    if (fromMessage || name.empty()) {
        const size_t slash = m_szAttachType.find('/');
        const std::string subtype =
            slash == std::string::npos ? std::string() : m_szAttachType.substr(slash + 1);
        std::string fallback(View(m_DocOutFileName));
        if (!ReceivedFiles::IsUsableName(ReceivedFiles::LastComponent(fallback))) {
            fallback = ReceivedFiles::GeneratedPartName(m_nAttachPartNo, m_szAttachType, subtype);
        }
        error = writer.OpenInFolder(folder, ReceivedFiles::SafeFileName(name, fallback));
    } else {
        // the host's own file name, in the host's folder, as given
        error = writer.OpenHostPathUtf8(
            folder + ReceivedFiles::HostPath(m_DocOutFileName, m_DocOutFileNameHost));
    }
    if (error != 0) {
        m_dwLastOSError = error;
        return Imap4Status::kFileOpen;
    }
    return 0;
}

}  // namespace Korvel
