// Buffered retrieval (RFC 1939 RETR read whole, then scanned; RFC 2045/2046 part
// walking): RetrieveMailBody, GetAttachmentInfo, SaveAttachment and RetrieveMail.
// The response is always read to its terminator line; a size in the status line
// only reserves room. Part headers are walked by logical (unfolded) lines, each
// position advanced by the bytes the line occupies; attachment bodies by physical
// lines, dot-unstuffed, decoded as they are written.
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
#include <vector>

#include "codec/CUtil.h"
#include "codec/ReceivedText.h"
#include "foundation/received/ReceivedFiles.h"
#include "platform/CodePage.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

constexpr size_t npos = std::string_view::npos;
/// Room reserved from a size hint is capped here; the buffer grows beyond it as
/// the response arrives.
constexpr size_t kMaxReservedHint = size_t{256} << 20;

std::string UpperAscii(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    return upper;
}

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

/// The physical line at p (through its LF) and its length.
std::string_view PhysicalLine(std::string_view text, size_t p) {
    const size_t lf = text.find('\n', p);
    return text.substr(p, lf == npos ? npos : lf - p + 1);
}

/// A Base64 body decoded as it stands (for m_DocOutput).
CString Base64BodyText(std::string_view body) {
    CString in(body.data(), static_cast<int>(body.size()));
    CString decoded;
    CUtil::DecodeBase64Body(in, decoded);
    return decoded;
}

/// The physical lines of `body`, each dot-unstuffed and converted from
/// ISO-2022-JP, appended to `out`.
void AppendUnstuffedJisText(std::string_view body, std::string& out) {
    for (size_t p = 0; p < body.size();) {
        std::string_view line = PhysicalLine(body, p);
        p += line.size();
        if (!line.empty() && line[0] == '.') {
            line.remove_prefix(1);
        }
        CUtil::ConvertReceivedText("ISO-2022-JP", line, out);
    }
}

/// RetrieveMailBody's text of a message without a boundary: the body after the
/// header without its terminator line, Base64-decoded when the message's
/// Content-Transfer-Encoding starts with "BASE", else converted line by line;
/// empty when the message has no empty line.
CString SinglePartBodyText(std::string_view text, std::string_view transferEncoding) {
    const size_t empty = text.find("\r\n\r\n");
    if (empty == npos) {
        return CString();
    }
    std::string body(text.substr(empty + 4));
    CUtil::EatLastDot(body.data());
    body.resize(std::char_traits<char>::length(body.c_str()));
    if (transferEncoding.size() >= 4 && UpperAscii(transferEncoding.substr(0, 4)) == "BASE") {
        return Base64BodyText(body);
    }
    std::string out;
    AppendUnstuffedJisText(body, out);
    return CString(out.data(), static_cast<int>(out.size()));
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
        size_t q = p;
        while (q < text.size() && text.compare(q, 2, "\r\n") != 0) {
            const size_t n = LogicalLine(text, q, line);
            if (line.size() <= 2) {
                break;
            }
            const std::string upper = UpperAscii(line);
            if (!selected && upper.rfind("CONTENT-TYPE:", 0) == 0) {
                const std::string_view after = std::string_view(upper).substr(13);
                selected = after.find(';') != npos && after.find("TEXT/PLAIN") != npos;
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
            return Base64BodyText(body);
        }
        std::string out;
        AppendUnstuffedJisText(body, out);
        if (end != npos) {
            out += "\r\n";
        }
        return CString(out.data(), static_cast<int>(out.size()));
    }
    return std::nullopt;
}

/// What a part header names.
struct PartValues {
    std::string contentType;
    std::string fileName;
    std::string disposition;
    std::string description;
    std::string encoding;
    /// Where the part's body starts (after the header's empty line).
    size_t bodyStart = 0;
};

/// The value after the colon of `line`, through trimToSemiColon.
std::string ValueAfter(std::string_view line, size_t at) {
    const std::string rest(line.substr(at));
    const CString v = CUtil::trimToSemiColon(rest.c_str());
    return std::string(static_cast<const char*>(v), static_cast<size_t>(v.GetLength()));
}

std::string DecodedFileName(const std::string& raw) {
    std::string out(raw.size() + 1, '\0');
    CUtil::DecodeFileName(raw.c_str(), out.data());
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

/// Examines one part-header line into `values`.
void ExamineHeaderLine(std::string_view line, PartValues& values) {
    const std::string upper = UpperAscii(line);
    auto nameAfter = [&](std::string_view key) {
        const size_t at = upper.find(key);
        if (upper.find(';') != npos && at != npos) {
            values.fileName = DecodedFileName(ValueAfter(line, at + key.size()));
        }
    };
    if (upper.rfind("CONTENT-TYPE:", 0) == 0) {
        values.contentType = ValueAfter(line, 13);
        nameAfter("NAME=");
        if (upper.find("NAME=") == npos) {
            ReadExtendedName(line, "NAME", values.fileName);
        }
    } else if (upper.rfind("CONTENT-DISPOSITION:", 0) == 0) {
        values.disposition = ValueAfter(line, 20);
        nameAfter("FILENAME=");
        if (upper.find("FILENAME=") == npos) {
            ReadExtendedName(line, "FILENAME", values.fileName);
        }
    } else if (upper.rfind("CONTENT-DESCRIPTION:", 0) == 0) {
        values.description = ValueAfter(line, 20);
    } else if (upper.rfind("CONTENT-TRANSFER-ENCODING:", 0) == 0) {
        values.encoding = ValueAfter(line, 26);
    }
}

/// Walks the parts of a multipart response: calls `record` for each part whose
/// header names a file, with its values (kept values are inherited by later parts
/// until one is recorded).
template <typename Record>
void WalkParts(std::string_view text, std::string_view boundaryLine, Record record) {
    const std::string closing = std::string(boundaryLine) + "--";
    size_t p = text.find("\r\n\r\n");
    if (p == npos) {
        return;
    }
    p += 2;
    PartValues kept;
    std::string line;
    while (p < text.size()) {
        if (text.compare(p, closing.size(), closing) == 0) {
            return;
        }
        const size_t used = LogicalLine(text, p, line);
        p += used;
        if (line.compare(0, boundaryLine.size(), boundaryLine) != 0) {
            continue;
        }
        while (p < text.size()) {
            // The empty line ends the header even when the body's first line
            // begins with a blank (which would otherwise continue it).
            if (text.compare(p, 2, "\r\n") == 0) {
                break;
            }
            const size_t n = LogicalLine(text, p, line);
            ExamineHeaderLine(line, kept);
            p += n;
        }
        if (!kept.fileName.empty()) {
            kept.bodyStart = std::min(p + 2, text.size());
            record(kept);
            kept = PartValues{};
        }
    }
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
        const std::string upper = UpperAscii(line);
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
        const CString boundary = findBoundary(buffer.c_str());
        if (boundary.IsEmpty()) {
            return 0;
        }
        std::vector<std::string> types;
        std::vector<std::string> names;
        WalkParts(buffer, "--" + std::string(boundary), [&](const PartValues& v) {
            types.push_back(Platform::Cp932ToUtf8(v.contentType));
            names.push_back(Platform::Cp932ToUtf8(v.fileName));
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
    const std::string wanted = Platform::Utf8ToCp932(*FileName);
    std::string buffer;
    if (const int16_t status = ReadWholeResponse(sMsgId, false, buffer); status != 0) {
        return status;
    }
    return ScanGuarded(*this, [&]() -> int16_t {
        const CString boundary = findBoundary(buffer.c_str());
        if (boundary.IsEmpty()) {
            return Pop3Status::kNoSuchAttachment;
        }
        const std::string boundaryLine = "--" + std::string(boundary);
        bool found = false;
        PartValues match;
        int index = 0;
        int matchIndex = 0;
        WalkParts(buffer, boundaryLine, [&](const PartValues& v) {
            ++index;
            if (!found && v.fileName == wanted) {
                found = true;
                match = v;
                matchIndex = index;
            }
        });
        if (!found) {
            return Pop3Status::kNoSuchAttachment;
        }
        ReceivedFiles::Writer file;
        const std::string name = ReceivedFiles::SafeFileName(
            match.fileName, ReceivedFiles::GeneratedPartName(matchIndex, match.contentType, "dat"));
        if (file.OpenInFolder(ReceivedFiles::HostPath(m_DocOutFilePath, m_DocOutFilePathHost),
                              name) != 0) {
            m_dwLastOSError = file.LastError();
            ErrorMessage(Pop3Status::kCannotOpenOutput);
            return Pop3Status::kCannotOpenOutput;
        }
        const std::string upper = UpperAscii(match.encoding);
        const Pop3Encoding kind = upper.find("BASE64") != npos ? Pop3Encoding::kBase64
                                  : upper.find("QUOTED-PRINTABLE") != npos
                                      ? Pop3Encoding::kQuotedPrintable
                                      : Pop3Encoding::kNone;
        if (!WriteAttachmentBody(buffer, match.bodyStart, boundaryLine, kind, file) ||
            file.Close() != 0) {
            file.Close();
            ErrorMessage(Pop3Status::kDiskFull);
            return Pop3Status::kDiskFull;
        }
        m_savedFilePath = file.PathUtf8();
        return 0;
    });
}

bool Pop3Core::WriteAttachmentBody(std::string_view text, size_t start,
                                   std::string_view boundaryLine, Pop3Encoding kind,
                                   ReceivedFiles::Writer& file) {
    // The body runs to the CR LF before the next delimiter line (RFC 2046: that
    // line end belongs to the delimiter), or to the terminator.
    size_t end = text.find("\r\n" + std::string(boundaryLine), start >= 2 ? start - 2 : 0);
    if (end == npos) {
        end = text.size() >= 5 && text.substr(text.size() - 5) == "\r\n.\r\n" ? text.size() - 5
                                                                              : text.size();
    }
    end = std::max(end, start);
    Base64StreamDecoder base64;
    QuotedPrintableStreamDecoder qp;
    std::string out;
    std::string line;
    for (size_t p = start; p < end;) {
        std::string_view physical = PhysicalLine(text, p);
        if (p + physical.size() > end) {
            physical = text.substr(p, end - p);
        }
        p += physical.size();
        if (!physical.empty() && physical[0] == '.') {
            physical.remove_prefix(1);
        }
        if (kind == Pop3Encoding::kBase64) {
            base64.Decode(physical, out);
        } else if (kind == Pop3Encoding::kQuotedPrintable) {
            qp.Decode(physical, out);
        } else {
            CUtil::ConvertReceivedText("ISO-2022-JP", physical, out);
        }
        if (out.size() >= 65536) {
            if (!file.Write(out, ReceivedFiles::Content::kBytes)) {
                return false;
            }
            out.clear();
        }
    }
    base64.Finish(out);
    qp.Finish(out);
    return file.Write(out, ReceivedFiles::Content::kBytes);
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
            CString decoded;
            CUtil::DecodeHeader(header.c_str(), decoded);
            record->SetHeader(Platform::Cp932ToUtf8(std::string_view(decoded)));
        }
        const CString sep = boundary.IsEmpty() ? CString("--") : CString("--") + boundary;
        const CString cte(m_TransferEncoding.c_str());
        record->SetBody(CUtil::ExtractBody(buffer.c_str(), sep, false, &cte));
        record->SetCc(CUtil::ExtractMailAddress(buffer.c_str(), "CC"));
        record->SetTo(CUtil::ExtractMailAddress(buffer.c_str(), "TO"));
        record->SetFrom(CUtil::ExtractHeaderItem(buffer.c_str(), "FROM"));
        record->SetSubject(CUtil::ExtractHeaderItem(buffer.c_str(), "SUBJECT"));
        if (boundary.IsEmpty()) {
            return 0;
        }
        Mail::AttachmentList list;
        WalkParts(buffer, "--" + std::string(boundary), [&](const PartValues& v) {
            auto a = std::make_shared<Attachment>();
            auto set = [](const std::string& value, auto setter) {
                if (!value.empty()) {
                    setter(Platform::Cp932ToUtf8(value));
                }
            };
            set(v.contentType, [&](std::string s) { a->SetContentType(std::move(s)); });
            set(v.fileName, [&](std::string s) { a->SetFileName(std::move(s)); });
            set(v.disposition, [&](std::string s) { a->SetContentDisposition(std::move(s)); });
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
