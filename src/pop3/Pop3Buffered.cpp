// Buffered retrieval (RFC 1939 RETR read whole, then scanned; RFC 2045/2046 part
// walking): RetrieveMailBody, GetAttachmentInfo, SaveAttachment and RetrieveMail.
// The response is always read to its terminator line; a size in the status line
// only reserves room. GetAttachmentInfo, SaveAttachment and RetrieveMail walk the
// held message with the MIME walk RetrieveMessage uses (codec/MimeWalk.h) and
// decode a part with the same part writer (Pop3PartWriter.h), so what is listed,
// saved and written always agrees: every part that names a file is listed, a name
// given twice the second time as "name (2).ext". RetrieveMailBody keeps its own
// scan of the first text part.
#include <korvel/Attachment.h>
#include <korvel/Mail.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/MimeWalk.h"
#include "codec/ReceivedText.h"
#include "codec/TextScan.h"
#include "foundation/received/ReceivedFiles.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3PartWriter.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

constexpr size_t npos = std::string_view::npos;
/// Room reserved from a size hint is capped here; the buffer grows beyond it as
/// the response arrives.
constexpr size_t kMaxReservedHint = size_t{256} << 20;

/// The size a RETR status line states: after "octets" the number at its fifth
/// byte, else the number after its last space; 0 when there is none.
size_t SizeHint(std::string_view status) {
    const auto number = [](std::string_view text) -> size_t {
        size_t n = 0;
        size_t i = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < (size_t{1} << 40)) {
            n = n * 10 + static_cast<size_t>(text[i] - '0');
            ++i;
        }
        return n;
    };
    if (status.find("octets") != npos) {
        return status.size() > 4 ? number(status.substr(4)) : 0;
    }
    const size_t space = status.rfind(' ');
    return space == npos ? 0 : number(status.substr(space + 1));
}

/// A logical line at `p` of `text` (continuations joined without their line end
/// and blank) and the bytes it occupies.
size_t LogicalLine(std::string_view text, size_t p, std::string& line) {
    int consumed = 0;
    const CString l = CUtil::getLine(text.data() + p, consumed);
    line.assign(static_cast<const char*>(l), static_cast<size_t>(l.GetLength()));
    return consumed > 0 ? static_cast<size_t>(consumed) : text.size() - p;
}

CString ToCString(const std::string& text) {
    return CString(text.data(), static_cast<int>(text.size()));
}

/// A Base64 body decoded (up to its first zero byte) and read in `charset` (for
/// m_DocOutput).
CString Base64BodyText(std::string_view body, std::string_view charset) {
    std::string decoded;
    Base64StreamDecoder decoder;
    decoder.Decode(body, decoded);
    decoder.Finish(decoded);
    decoded.resize(std::min(decoded.size(), decoded.find('\0')));
    return ToCString(TextScan::BodyText(decoded, charset));
}

/// The charset parameter of the first Content-Type field among the logical lines
/// of `text` from `p` to the first empty line; empty when there is none.
std::string HeaderCharset(std::string_view text, size_t p) {
    std::string line;
    while (p < text.size()) {
        p += LogicalLine(text, p, line);
        if (line.size() <= 2) {
            break;
        }
        if (HeaderFields::FieldNameIs(line, "Content-Type")) {
            return HeaderFields::ContentTypeCharset(HeaderFields::FieldValue(line));
        }
    }
    return {};
}

/// RetrieveMailBody's text of a message without a boundary: the body after the
/// header without its terminator line, Base64-decoded when the message's
/// Content-Transfer-Encoding starts with "BASE", else read line by line; read in
/// the message's charset (TextScan::BodyTextReader); empty when the message has
/// no empty line.
CString SinglePartBodyText(std::string_view text, std::string_view transferEncoding) {
    const size_t empty = text.find("\r\n\r\n");
    if (empty == npos) {
        return CString();
    }
    std::string body(text.substr(empty + 4));
    CUtil::EatLastDot(body.data());
    body.resize(std::char_traits<char>::length(body.c_str()));
    const std::string charset = HeaderCharset(text, 0);
    if (transferEncoding.size() >= 4 &&
        HeaderFields::UpperAscii(transferEncoding.substr(0, 4)) == "BASE") {
        return Base64BodyText(body, charset);
    }
    std::string out;
    TextScan::AppendTextLines(body, charset, true, out);
    return ToCString(out);
}

/// RetrieveMailBody's text of a multipart message: the body of the first part whose
/// first Content-Type has a ";" and TEXT/PLAIN, up to the CR LF before the next
/// delimiter (converted text keeps one CR LF there); nothing when no part is chosen.
std::optional<CString> PlainTextPartOf(std::string_view text, const CString& boundary) {
    const std::string boundaryLine = "--" + std::string(boundary);
    const std::string closing = boundaryLine + "--";
    size_t p = text.find("\r\n\r\n");
    std::string line;
    while (p != npos && p < text.size()) {
        if (text.compare(p, closing.size(), closing) == 0) {
            break;
        }
        p += LogicalLine(text, p, line);
        if (line.compare(0, boundaryLine.size(), boundaryLine) != 0) {
            continue;
        }
        bool selected = false;
        bool base64 = false;
        std::string charset;
        size_t q = p;
        while (q < text.size() && text.compare(q, 2, "\r\n") != 0) {
            const size_t n = LogicalLine(text, q, line);
            if (line.size() <= 2) {
                break;
            }
            const std::string upper = HeaderFields::UpperAscii(line);
            if (!selected && upper.rfind("CONTENT-TYPE:", 0) == 0) {
                const std::string_view after = std::string_view(upper).substr(13);
                selected = after.find(';') != npos && after.find("TEXT/PLAIN") != npos;
                charset = HeaderFields::ContentTypeCharset(HeaderFields::FieldValue(line));
            }
            if (upper.rfind("CONTENT-TRANSFER-ENCODING:", 0) == 0 && upper.find("BASE64") != npos) {
                base64 = true;
            }
            q += n;
        }
        if (!selected) {
            continue;
        }
        const size_t bodyStart = text.find("\r\n\r\n", p == 0 ? 0 : p - 2);
        if (bodyStart == npos) {
            break;
        }
        const size_t start = bodyStart + 4;
        const size_t end = text.find("\r\n" + boundaryLine, start);
        const std::string_view body = text.substr(start, end == npos ? npos : end - start);
        if (base64) {
            return Base64BodyText(body, charset);
        }
        std::string out;
        TextScan::AppendTextLines(body, charset, true, out);
        if (end != npos) {
            out += "\r\n";
        }
        return ToCString(out);
    }
    return std::nullopt;
}

/// The lines of a RETR response held in memory, each without its line end and
/// dot-unstuffed, up to the terminator line.
template <typename Each>
void ForEachHeldLine(std::string_view text, Each each) {
    for (size_t p = 0; p < text.size();) {
        const size_t lf = text.find('\n', p);
        const size_t end = lf == npos ? text.size() : lf;
        std::string_view line = text.substr(p, end - p);
        p = lf == npos ? text.size() : lf + 1;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line == ".") {
            return;
        }
        if (!line.empty() && line.front() == '.') {
            line.remove_prefix(1);
        }
        if (!each(line)) {
            return;
        }
    }
}

/// One part of a message held in memory, as the MIME walk reported it.
struct HeldPart {
    MimePart part;
    bool container = false;
    bool delimited = false;
    /// The body lines (views into the response).
    std::vector<std::string_view> lines;
    /// The name listed for it (distinct within the message); empty when unnamed.
    std::string listedName;
};

/// A RETR response held in memory, walked once: its header, and every part (the
/// message itself when it is no multipart) with the name it is listed under.
class HeldMessage final : public MimeWalker::Events {
  public:
    explicit HeldMessage(std::string_view response) {
        MimeHeaderLines header;
        bool inHeader = true;
        std::optional<MimeWalker> walker;
        bool first = true;
        ForEachHeldLine(response, [&](std::string_view line) {
            // The "From " separator line of an mbox file is no header field.
            if (std::exchange(first, false) && line.starts_with("From ")) {
                return true;
            }
            if (inHeader) {
                const MimeHeaderLines::Taken taken = header.Add(line);
                if (taken == MimeHeaderLines::Taken::kField) {
                    return true;
                }
                inHeader = false;
                for (const std::string& field : header.Fields()) {
                    m_message.AddField(field);
                }
                m_fields = header.Fields();
                if (m_message.IsMultipart()) {
                    walker.emplace(*this, m_message.boundary, m_message.type == "multipart/digest");
                }
                if (taken == MimeHeaderLines::Taken::kEnd) {
                    return true;
                }
            }
            if (walker) {
                walker->Line(line);
            } else {
                m_body.push_back(line);
            }
            return true;
        });
        if (inHeader) {
            for (const std::string& field : header.Fields()) {
                m_message.AddField(field);
            }
            m_fields = header.Fields();
        }
        if (walker) {
            walker->End();
        } else {
            HeldPart whole;
            whole.part = m_message;
            whole.lines = std::move(m_body);
            m_parts.push_back(std::move(whole));
        }
        ReceivedFiles::DistinctNames given;
        for (HeldPart& held : m_parts) {
            if (!held.container && !held.part.name.empty()) {
                held.listedName = given.Take(held.part.name);
            }
        }
    }

    const MimePart& Message() const { return m_message; }

    /// The value (UTF-8, encoded words decoded) of the first header field named
    /// `name`; empty when there is none.
    std::string HeaderValue(std::string_view name) const {
        for (const std::string& field : m_fields) {
            if (HeaderFields::FieldNameIs(field, name)) {
                const std::string value(HeaderFields::FieldValue(field));
                return CUtil::DecodeHeaderText(std::string_view(value.c_str()));
            }
        }
        return {};
    }
    const std::vector<HeldPart>& Parts() const { return m_parts; }

    /// The parts that name a file, in order.
    template <typename Each>
    void ForEachAttachment(Each each) const {
        for (const HeldPart& held : m_parts) {
            if (!held.listedName.empty()) {
                each(held);
            }
        }
    }

    bool PreambleLine(std::string_view /*line*/) override { return true; }
    bool BeginPart(const MimePart& part, bool container) override {
        m_parts.push_back(HeldPart{part, container, false, {}, {}});
        return true;
    }
    bool PartLine(std::string_view line) override {
        m_parts.back().lines.push_back(line);
        return true;
    }
    bool EndPart(bool delimited) override {
        m_parts.back().delimited = delimited;
        return true;
    }

  private:
    MimePart m_message;
    std::vector<std::string> m_fields;
    std::vector<std::string_view> m_body;
    std::vector<HeldPart> m_parts;
};

Pop3Encoding EncodingOf(MimeTransfer transfer) {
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

/// The rule for the line end before a part's delimiter, as RetrieveMessage keeps it.
Pop3PartWriter::FinalLineEnd FinalLineEndOf(const HeldPart& held, Pop3Encoding encoding) {
    if (!held.delimited) {
        return Pop3PartWriter::FinalLineEnd::kKeep;
    }
    return encoding == Pop3Encoding::kNone ? Pop3PartWriter::FinalLineEnd::kDropAlways
           : encoding == Pop3Encoding::kQuotedPrintable
               ? Pop3PartWriter::FinalLineEnd::kDropWhenLonger
               : Pop3PartWriter::FinalLineEnd::kKeep;
}

/// Runs a scan of a response already read; memory that cannot be had gives 1171.
template <typename Scan>
int16_t ScanGuarded(Pop3Core& core, Scan scan) {
    try {
        return scan();
    } catch (const std::bad_alloc&) {
        core.ErrorMessage(Pop3Status::kNoMemory);
        return Pop3Status::kNoMemory;
    }
}

}  // namespace

int16_t Pop3Core::ReadWholeResponse(int16_t MsgID, bool dashOnlyFails, std::string& buffer) {
    if (const int16_t status = CheckSession(true); status != 0) {
        return status;
    }
    if (const int16_t status = SendFormatMsg("RETR %d", MsgID); status != 0) {
        return status;
    }
    const char* reply = ReceiveMsg();
    if (reply == nullptr) {
        ErrorMessage(Pop3Status::kReceiveFailed);
        return Pop3Status::kReceiveFailed;
    }
    if (dashOnlyFails ? reply[0] == '-' : reply[0] != '+') {
        RecordFailureReply(reply);
        ErrorMessage(Pop3Status::kCommandRefused);
        return Pop3Status::kCommandRefused;
    }
    const std::string statusLine(reply, ReceivedLineLength());
    try {
        buffer.reserve(std::min(SizeHint(statusLine) + 3 + 1024, kMaxReservedHint));
    } catch (const std::bad_alloc&) {
        m_LastErrorText = statusLine.c_str();
        ErrorMessage(Pop3Status::kNoMemory);
        return Pop3Status::kNoMemory;
    }
    if (const int16_t status = RecvUntilDot(buffer); status != 0) {
        m_LastErrorText.Empty();
        ErrorMessage(status);
        return status;
    }
    return 0;
}

CString Pop3Core::findBoundary(const char* text) {
    CString boundary;
    m_TransferEncoding.clear();
    std::string line;
    const std::string_view all(text);
    for (size_t p = 0; p < all.size();) {
        p += LogicalLine(all, p, line);
        if (line.size() <= 2) {
            break;
        }
        const std::string upper = HeaderFields::UpperAscii(line);
        const size_t at = upper.find("BOUNDARY=");
        if (at != npos) {
            const CString v = CUtil::trimToSemiColon(line.c_str() + at + 9);
            boundary = v;
        }
        if (upper.rfind("CONTENT-TRANSFER-ENCODING:", 0) == 0) {
            std::string_view v = std::string_view(upper).substr(26);
            while (!v.empty() && v.front() == ' ') {
                v.remove_prefix(1);
            }
            m_TransferEncoding.assign(v);
        }
    }
    return boundary;
}

int16_t Pop3Core::RetrieveMailBody(int16_t MsgID) {
    std::string buffer;
    if (const int16_t status = ReadWholeResponse(MsgID, true, buffer); status != 0) {
        return status;
    }
    return ScanGuarded(*this, [&]() -> int16_t {
        const CString boundary = findBoundary(buffer.c_str());
        if (boundary.IsEmpty()) {
            m_DocOutput = SinglePartBodyText(buffer, m_TransferEncoding);
        } else if (std::optional<CString> text = PlainTextPartOf(buffer, boundary)) {
            m_DocOutput = *text;
        }
        return 0;
    });
}

int16_t Pop3Core::GetAttachmentInfo(int16_t sMsgID, int16_t& Count, OptionalList& ContentTypes,
                                    OptionalList& FileNames) {
    Count = 0;
    std::string buffer;
    if (const int16_t status = ReadWholeResponse(sMsgID, false, buffer); status != 0) {
        return status;
    }
    return ScanGuarded(*this, [&]() -> int16_t {
        const HeldMessage message(buffer);
        std::vector<std::string> types;
        std::vector<std::string> names;
        message.ForEachAttachment([&](const HeldPart& held) {
            types.push_back(held.part.type);
            names.push_back(held.listedName);
        });
        Count = static_cast<int16_t>(std::min<size_t>(names.size(), INT16_MAX));
        if (names.empty()) {
            ContentTypes.reset();
            FileNames.reset();
        } else {
            ContentTypes = std::move(types);
            FileNames = std::move(names);
        }
        return 0;
    });
}

int16_t Pop3Core::SaveAttachment(int16_t sMsgId, const std::optional<std::string>& FileName) {
    m_savedFilePath.clear();
    if (const int16_t status = CheckSession(true); status != 0) {
        return status;
    }
    if (!FileName.has_value()) {
        ErrorMessage(Pop3Status::kFileName);
        return Pop3Status::kFileName;
    }
    const std::string& wanted = *FileName;
    std::string buffer;
    if (const int16_t status = ReadWholeResponse(sMsgId, false, buffer); status != 0) {
        return status;
    }
    return ScanGuarded(*this, [&]() -> int16_t {
        const HeldMessage message(buffer);
        const HeldPart* match = nullptr;
        int index = 0;
        int matchIndex = 0;
        message.ForEachAttachment([&](const HeldPart& held) {
            ++index;
            if (match == nullptr && held.listedName == wanted) {
                match = &held;
                matchIndex = index;
            }
        });
        if (match == nullptr) {
            return Pop3Status::kNoSuchAttachment;
        }
        const Pop3Encoding encoding = EncodingOf(match->part.Transfer());
        Pop3PartWriter writer(
            encoding, Pop3PartWriter::PartCharset(match->part.EffectiveType(), match->part.charset),
            FinalLineEndOf(*match, encoding));
        const std::string name = ReceivedFiles::SafeFileName(
            match->listedName, ReceivedFiles::GeneratedPartName(
                                   matchIndex, match->part.EffectiveType(), match->part.subtype));
        if (writer.Open(ReceivedFiles::HostPath(m_DocOutFilePath, m_DocOutFilePathHost), name) !=
            0) {
            m_dwLastOSError = writer.LastError();
            ErrorMessage(Pop3Status::kCannotOpenOutput);
            return Pop3Status::kCannotOpenOutput;
        }
        bool written = true;
        for (const std::string_view line : match->lines) {
            if (!writer.AddLine(line)) {
                written = false;
                break;
            }
        }
        if (!written || !writer.Finish()) {
            writer.Abandon();
            ErrorMessage(Pop3Status::kDiskFull);
            return Pop3Status::kDiskFull;
        }
        m_savedFilePath = writer.PathUtf8();
        return 0;
    });
}

int16_t Pop3Core::RetrieveMail(int16_t msgID, std::shared_ptr<Mail>& mail) {
    std::string buffer;
    if (const int16_t status = ReadWholeResponse(msgID, false, buffer); status != 0) {
        return status;
    }
    return ScanGuarded(*this, [&]() -> int16_t {
        std::shared_ptr<Mail> record;
        try {
            record = std::make_shared<Mail>();
        } catch (const std::bad_alloc&) {
            ErrorMessage(Pop3Status::kNoMemory);
            return Pop3Status::kNoMemory;
        }
        mail = record;
        const CString boundary = findBoundary(buffer.c_str());
        const size_t headerEnd = buffer.find("\r\n\r\n");
        if (headerEnd != npos) {
            const std::string header = buffer.substr(0, headerEnd + 4);
            record->SetHeader(CUtil::DecodeHeaderText(std::string_view(header.c_str())));
        }
        const CString sep = boundary.IsEmpty() ? CString("--") : CString("--") + boundary;
        const CString cte(m_TransferEncoding.c_str());
        record->SetBody(CUtil::ExtractBody(buffer.c_str(), sep, false, &cte));
        record->SetCc(CUtil::ExtractMailAddress(buffer.c_str(), "CC"));
        record->SetTo(CUtil::ExtractMailAddress(buffer.c_str(), "TO"));
        const HeldMessage message(buffer);
        record->SetFrom(message.HeaderValue("From"));
        record->SetSubject(message.HeaderValue("Subject"));
        Mail::AttachmentList list;
        message.ForEachAttachment([&](const HeldPart& held) {
            const MimePart& v = held.part;
            auto a = std::make_shared<Attachment>();
            auto set = [](std::string_view value, auto setter) {
                if (!value.empty()) {
                    setter(std::string(value));
                }
            };
            set(v.type, [&](std::string s) { a->SetContentType(std::move(s)); });
            set(held.listedName, [&](std::string s) { a->SetFileName(std::move(s)); });
            set(v.DispositionType(),
                [&](std::string s) { a->SetContentDisposition(std::move(s)); });
            set(v.description, [&](std::string s) { a->SetContentDescription(std::move(s)); });
            set(v.encoding, [&](std::string s) { a->SetContentTransferEncoding(std::move(s)); });
            list.push_back(std::move(a));
        });
        if (!list.empty()) {
            record->SetAttachments(std::move(list));
        }
        return 0;
    });
}

}  // namespace Korvel
