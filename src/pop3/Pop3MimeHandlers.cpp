// The body handlers of POP3 retrieval: a message without MIME, a single-part text
// or non-text message, a message sent as an attachment, and a multipart message
// (parts nested to any depth, through the MIME walk of codec/MimeWalk.h), each
// written as its lines arrive; no part overwrites another's file.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/CUtil.h"
#include "codec/MimeWalk.h"
#include "codec/ReceivedText.h"
#include "codec/TextScan.h"
#include "pop3/Pop3Mime.h"
#include "pop3/Pop3PartWriter.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

using ReceivedFiles::Content;

using Pop3Status::kReceiveFailed;
/// A part or document file could not be written (as when the disk is full).
constexpr int16_t kWriteFailed = Pop3Status::kDiskFull;

CString ToCString(std::string_view text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

/// Reads body lines up to the end of the message and hands each to `each`, which
/// returns false to stop after it. 0, with `ended` set when the message ended; or
/// the failure of a read (1111, or the RETR of the next fragment).
template <typename Each>
int16_t ForEachBodyLine(Pop3BodySource& source, bool& ended, Each each) {
    ended = false;
    for (;;) {
        std::string_view line;
        int16_t status = 0;
        switch (source.NextBodyLine(line, status)) {
            case Pop3BodySource::Line::kFailed:
                return status != 0 ? status : kReceiveFailed;
            case Pop3BodySource::Line::kEnd:
                ended = true;
                return 0;
            case Pop3BodySource::Line::kLine:
                if (!each(line)) {
                    return 0;
                }
                break;
        }
    }
}

}  // namespace

int16_t Pop3MimeDecomposer::ShowFileError(int error) {
    m_source.SetLastOSError(error);
    const int16_t status = Pop3Status::OfFileError(error);
    m_source.ShowStatus(status, status == Pop3Status::kFileError ? error : 0);
    return status;
}

int16_t Pop3MimeDecomposer::WriteDocument(std::string_view text, std::string_view rawTail) {
    if (!m_settings.toFile) {
        std::string whole(text);
        whole.append(rawTail);
        m_docOutput = ToCString(whole);
        return 0;
    }
    if (m_settings.docOutFileUtf8.empty()) {
        m_source.ShowStatus(Pop3Status::kFileName, 0);
        return Pop3Status::kFileName;
    }
    ReceivedFiles::Writer file;
    if (const int error = file.OpenHostPathUtf8(m_settings.docOutFileUtf8); error != 0) {
        return ShowFileError(error);
    }
    if (!file.Write(text, Content::kEngineText) || !file.Write(rawTail, Content::kBytes) ||
        file.Close() != 0) {
        file.Close();
        m_source.ShowStatus(kWriteFailed, 0);
        return kWriteFailed;
    }
    return 0;
}

/// The document output written as the text arrives: to the document file in
/// pieces (memory stays bounded whatever the message's size), or collected for
/// DocOutput in property mode.
class Pop3MimeDecomposer::DocumentStream {
  public:
    explicit DocumentStream(Pop3MimeDecomposer& owner) : m_owner(owner) {}

    /// Opens the document file (file mode). 0 or the failure, shown.
    int16_t Open() {
        if (!m_owner.m_settings.toFile) {
            return 0;
        }
        if (m_owner.m_settings.docOutFileUtf8.empty()) {
            m_owner.m_source.ShowStatus(Pop3Status::kFileName, 0);
            return Pop3Status::kFileName;
        }
        if (const int error = m_file.OpenHostPathUtf8(m_owner.m_settings.docOutFileUtf8);
            error != 0) {
            return m_owner.ShowFileError(error);
        }
        return 0;
    }
    /// Appends `text` (engine text, or bytes kept as they came). False when a
    /// write failed.
    bool Add(std::string_view text, Content content) {
        if (!m_owner.m_settings.toFile) {
            m_collected.append(text);
            return true;
        }
        if (content != m_pendingContent && !Flush()) {
            return false;
        }
        m_pendingContent = content;
        m_pending.append(text);
        return m_pending.size() < kFlushBytes || Flush();
    }
    /// Ends the document: DocOutput set, or the file flushed and closed. 0 or 1153.
    int16_t Finish() {
        if (!m_owner.m_settings.toFile) {
            m_owner.m_docOutput = ToCString(m_collected);
            return 0;
        }
        if (!Flush() || m_file.Close() != 0) {
            m_file.Close();
            m_owner.m_source.ShowStatus(kWriteFailed, 0);
            return kWriteFailed;
        }
        return 0;
    }

  private:
    static constexpr size_t kFlushBytes = size_t{1} << 16;

    bool Flush() {
        const bool ok = m_pending.empty() || m_file.Write(m_pending, m_pendingContent);
        m_pending.clear();
        return ok;
    }

    Pop3MimeDecomposer& m_owner;
    ReceivedFiles::Writer m_file;
    std::string m_pending;
    Content m_pendingContent = Content::kEngineText;
    std::string m_collected;
};

int16_t Pop3MimeDecomposer::StreamDocument(std::string_view head, std::string_view charset,
                                           Pop3Encoding encoding, bool convertedBody) {
    DocumentStream document(*this);
    if (const int16_t status = document.Open(); status != 0) {
        m_source.EatToLastLine();
        return status;
    }
    // A file keeps the bytes of text whose charset the converter does not know.
    const bool rawBody = m_settings.toFile && !convertedBody;
    const Content bodyContent = rawBody ? Content::kBytes : Content::kEngineText;
    bool written = document.Add(head, Content::kEngineText);
    Base64StreamDecoder base64;
    TextScan::BodyTextReader text(charset);
    const auto take = [&](std::string_view bytes, std::string& out) {
        if (rawBody) {
            out.append(bytes);
        } else {
            text.Convert(bytes, out);
        }
    };
    const auto finish = [&](std::string& out) {
        if (!rawBody) {
            text.Finish(out);
        }
    };
    std::string decoded;
    std::string piece;
    bool ended = false;
    const int16_t read = ForEachBodyLine(m_source, ended, [&](std::string_view line) {
        decoded.clear();
        piece.clear();
        if (encoding == Pop3Encoding::kBase64) {
            base64.Decode(line, decoded);
            take(decoded, piece);
        } else if (encoding == Pop3Encoding::kQuotedPrintable) {
            const bool soft = !line.empty() && line.back() == '=';
            QuotedPrintableStreamDecoder qp;
            qp.Decode(soft ? line.substr(0, line.size() - 1) : line, decoded);
            qp.Finish(decoded);
            if (!soft) {
                decoded += "\r\n";
            }
            take(decoded, piece);
        } else {
            take(line, piece);
            finish(piece);  // each unencoded line is read on its own
            piece += "\r\n";
        }
        written = written && document.Add(piece, bodyContent);
        return written;
    });
    if (read != 0) {
        return read;
    }
    if (!written) {
        m_source.EatToLastLine();
        m_source.ShowStatus(kWriteFailed, 0);
        return kWriteFailed;
    }
    piece.clear();
    decoded.clear();
    base64.Finish(decoded);
    take(decoded, piece);
    finish(piece);
    if (!document.Add(piece, bodyContent)) {
        m_source.ShowStatus(kWriteFailed, 0);
        return kWriteFailed;
    }
    return document.Finish();
}

int16_t Pop3MimeDecomposer::PerformRetrieveMessage(Pop3MimeResult& result) {
    std::string head = m_settings.includeHeader ? std::string(m_headerText) : std::string();
    head += "\r\n";
    const bool base64 = EncodingClass(m_fields.m_MsgEncoding) == Pop3Encoding::kBase64;
    if (const int16_t status =
            StreamDocument(head, "", base64 ? Pop3Encoding::kBase64 : Pop3Encoding::kNone, true);
        status != 0) {
        return status;
    }
    result = Pop3MimeResult{};
    return 0;
}

int16_t Pop3MimeDecomposer::RetrieveMIMETextMessage(Pop3MimeResult& result) {
    const Pop3Encoding encoding = EncodingClass(m_fields.m_MsgEncoding);
    // Text of a charset the converter knows is read in it, and text that names
    // none as such text is (ISO-2022-JP when it holds an ESC, else UTF-8 or CP932);
    // both are written as UTF-8, and so is Base64 text of a charset nobody knows,
    // read as text that names none. Other text of such a charset keeps its bytes.
    const bool known = IsFileText(ClassifyReceivedCharset(m_fields.m_MsgCharset));
    std::string head = m_settings.includeHeader ? std::string(m_headerText) : std::string();
    if (encoding != Pop3Encoding::kBase64) {
        head += "\r\n";
    }
    if (const int16_t status = StreamDocument(head, m_fields.m_MsgCharset, encoding,
                                              known || encoding == Pop3Encoding::kBase64);
        status != 0) {
        return status;
    }
    result = Pop3MimeResult{};
    result.mime = true;
    return 0;
}

int16_t Pop3MimeDecomposer::ReadSinglePart(Pop3Encoding encoding, Pop3PartWriter& writer) {
    if (const int16_t status = ReadPartBody(writer, encoding); status != 0) {
        return status;
    }
    if (!writer.Finish()) {
        m_source.ShowStatus(kWriteFailed, 0);
        return kWriteFailed;
    }
    return 0;
}

int16_t Pop3MimeDecomposer::WriteSinglePartFile(std::string_view name, Pop3MimeResult& result,
                                                bool documentHeader) {
    const Pop3Encoding encoding = EncodingClass(m_fields.m_MsgEncoding);
    Pop3PartWriter writer(encoding,
                          Pop3PartWriter::PartCharset(m_fields.m_MsgType, m_fields.m_MsgCharset),
                          Pop3PartWriter::FinalLineEnd::kKeep);
    const std::string generated =
        ReceivedFiles::GeneratedPartName(1, m_fields.m_MsgType, m_fields.m_MsgSubtype);
    const std::string fileName = ReceivedFiles::SafeFileName(name, generated);
    if (const int error = writer.Open(m_settings.folderUtf8, fileName); error != 0) {
        return ShowFileError(error);
    }
    if (const int16_t status = ReadSinglePart(encoding, writer); status != 0) {
        return status;
    }
    if (documentHeader) {
        if (const int16_t status = WriteDocument(std::string(m_headerText)); status != 0) {
            return status;
        }
    }
    result = Pop3MimeResult{};
    result.mime = true;
    result.partCount = 1;
    result.mimeHeader = std::vector<std::string>{std::string(m_fields.m_MimeHeaderText)};
    result.bodyFileName = std::vector<std::string>{std::string(fileName)};
    return 0;
}

int16_t Pop3MimeDecomposer::RetrieveMIMENonTextMessage(Pop3MimeResult& result) {
    const bool encoded = EncodingClass(m_fields.m_MsgEncoding) != Pop3Encoding::kNone;
    return WriteSinglePartFile(encoded ? m_fields.m_PartName : m_fields.m_MsgFileName, result,
                               true);
}

int16_t Pop3MimeDecomposer::RetrieveBodyAsAttachment(Pop3MimeResult& result) {
    return WriteSinglePartFile(m_fields.m_MsgFileName, result, false);
}

int16_t Pop3MimeDecomposer::ReadPartBody(Pop3PartWriter& writer, Pop3Encoding encoding) {
    bool written = true;
    bool ended = false;
    const int16_t read = ForEachBodyLine(m_source, ended, [&](std::string_view line) {
        written = writer.AddLine(line);
        if (written && encoding == Pop3Encoding::kNone) {
            m_source.PumpMessages();
        }
        return written;
    });
    if (read != 0) {
        writer.Abandon();
        return read;
    }
    if (!written) {
        writer.Abandon();
        m_source.EatToLastLine();
        m_source.ShowStatus(kWriteFailed, 0);
        return kWriteFailed;
    }
    return 0;
}

void Pop3MimeDecomposer::AppendPreambleLine(std::string_view line, Pop3Encoding encoding,
                                            std::string& preamble) const {
    std::string decoded;
    if (encoding == Pop3Encoding::kNone) {
        decoded.assign(line);
    } else {
        const bool soft =
            encoding == Pop3Encoding::kQuotedPrintable && !line.empty() && line.back() == '=';
        const std::string_view text = soft ? line.substr(0, line.size() - 1) : line;
        if (encoding == Pop3Encoding::kBase64) {
            Base64StreamDecoder d;
            d.Decode(text, decoded);
            d.Finish(decoded);
        } else {
            QuotedPrintableStreamDecoder d;
            d.Decode(text, decoded);
            d.Finish(decoded);
        }
    }
    preamble += TextScan::BodyText(decoded, m_fields.m_MsgCharset);
    if (encoding == Pop3Encoding::kNone) {
        preamble += "\r\n";
    }
}

/// The parts of a multipart message as the walk reports them: each part (a
/// nested multipart too, holding its preamble) decoded into a file of its own.
class Pop3MimeDecomposer::MultipartWriter final : public MimeWalker::Events {
  public:
    MultipartWriter(Pop3MimeDecomposer& owner, Pop3Encoding messageEncoding)
        : m_owner(owner), m_messageEncoding(messageEncoding) {}

    bool PreambleLine(std::string_view line) override {
        m_owner.AppendPreambleLine(line, m_messageEncoding, m_preamble);
        return true;
    }

    bool BeginPart(const MimePart& part, bool /*container*/) override {
        if (!WriteDocument()) {
            return false;
        }
        const Pop3Settings settings = m_owner.m_settings;
        const int number = static_cast<int>(m_names.size()) + 1;
        const Pop3Encoding encoding = EncodingOf(part.Transfer());
        m_generated = part.name.empty();
        const std::string fileName = m_given.Take(ReceivedFiles::SafeFileName(
            part.name,
            ReceivedFiles::GeneratedPartName(number, part.EffectiveType(), part.subtype)));
        m_encoding = encoding;
        m_writer.emplace(encoding, Pop3PartWriter::PartCharset(part.EffectiveType(), part.charset),
                         encoding == Pop3Encoding::kNone ? Pop3PartWriter::FinalLineEnd::kDropAlways
                         : encoding == Pop3Encoding::kQuotedPrintable
                             ? Pop3PartWriter::FinalLineEnd::kDropWhenLonger
                             : Pop3PartWriter::FinalLineEnd::kKeep);
        m_keepForDocument = (encoding == Pop3Encoding::kNone && m_owner.m_docOutput.IsEmpty()) ||
                            (!settings.toFile && m_generated);
        if (m_keepForDocument) {
            m_writer->KeepCopy();
        }
        if (const int error = m_writer->Open(settings.folderUtf8, fileName); error != 0) {
            m_status = m_owner.ShowFileError(error);
            m_drain = true;
            return false;
        }
        m_headers.push_back(std::string(part.header));
        m_names.push_back(std::string(fileName));
        return true;
    }

    bool PartLine(std::string_view line) override {
        if (!m_writer->AddLine(line)) {
            m_writer->Abandon();
            return WriteFailed();
        }
        if (m_encoding == Pop3Encoding::kNone) {
            m_owner.m_source.PumpMessages();
        }
        return true;
    }

    bool EndPart(bool /*delimited*/) override {
        if (!m_writer->Finish()) {
            return WriteFailed();
        }
        if (m_keepForDocument &&
            (m_owner.m_docOutput.IsEmpty() || (!m_owner.m_settings.toFile && m_generated))) {
            m_owner.m_docOutput = ToCString(m_writer->Copy());
        }
        m_writer.reset();
        return true;
    }

    /// Writes the document (the header when IncludeHeader, and the preamble) once.
    bool WriteDocument() {
        if (m_documentWritten) {
            return true;
        }
        m_documentWritten = true;
        std::string document = m_owner.m_settings.includeHeader
                                   ? std::string(m_owner.m_headerText) + m_preamble
                                   : m_preamble;
        m_owner.m_headerText = ToCString(document);
        if (!m_owner.m_settings.toFile) {
            m_owner.m_docOutput = ToCString(document);
            return true;
        }
        m_owner.m_docOutput.Empty();
        if (const int16_t status = m_owner.WriteDocument(document); status != 0) {
            m_status = status;
            m_drain = true;
            return false;
        }
        return true;
    }

    /// A failure that stopped the walk (0 when none), and whether the rest of
    /// the message is still to be read.
    int16_t Status() const { return m_status; }
    bool MustDrain() const { return m_drain; }
    void Report(Pop3MimeResult& result) {
        result = Pop3MimeResult{};
        result.mime = true;
        result.partCount = static_cast<int16_t>(std::min<size_t>(m_names.size(), INT16_MAX));
        if (!m_names.empty()) {
            result.mimeHeader = std::move(m_headers);
            result.bodyFileName = std::move(m_names);
        }
    }

  private:
    using Pop3Settings = Pop3OutputSettings;

    static Pop3Encoding EncodingOf(MimeTransfer transfer) {
        switch (transfer) {
            case MimeTransfer::kBase64:
                return Pop3Encoding::kBase64;
            case MimeTransfer::kQuotedPrintable:
                return Pop3Encoding::kQuotedPrintable;
            case MimeTransfer::kNone:
                break;
        }
        return Pop3Encoding::kNone;
    }

    bool WriteFailed() {
        m_owner.m_source.ShowStatus(kWriteFailed, 0);
        m_status = kWriteFailed;
        m_drain = true;
        return false;
    }

    Pop3MimeDecomposer& m_owner;
    Pop3Encoding m_messageEncoding;
    std::string m_preamble = "\r\n";
    bool m_documentWritten = false;
    std::optional<Pop3PartWriter> m_writer;
    Pop3Encoding m_encoding = Pop3Encoding::kNone;
    bool m_generated = false;
    bool m_keepForDocument = false;
    ReceivedFiles::DistinctNames m_given;
    std::vector<std::string> m_headers;
    std::vector<std::string> m_names;
    int16_t m_status = 0;
    bool m_drain = false;
};

int16_t Pop3MimeDecomposer::RetrieveMIMEMULTIMessage(Pop3MimeResult& result) {
    Pop3MimeFields& f = m_fields;
    MultipartWriter writer(*this, EncodingClass(f.m_MsgEncoding));
    const std::string boundary = f.m_Delimiter.substr(2);
    MimeWalker walker(writer, boundary, f.m_MsgType == "MULTIPART/DIGEST");
    bool ended = false;
    const int16_t read =
        ForEachBodyLine(m_source, ended, [&](std::string_view line) { return walker.Line(line); });
    if (read != 0) {
        return read;
    }
    if (ended && !walker.End()) {
        ended = false;
    }
    if (writer.Status() != 0) {
        if (writer.MustDrain() && !ended) {
            m_source.EatToLastLine();
        }
        return writer.Status();
    }
    // A multipart body whose delimiter never came is kept as text: the document.
    if (!writer.WriteDocument()) {
        return writer.Status();
    }
    writer.Report(result);
    return walker.HasParts() && walker.Complete() ? 0 : Pop3Status::kDamagedMessage;
}

}  // namespace Korvel
