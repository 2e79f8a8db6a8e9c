// Message retrieval (RFC 1939 TOP and RETR): RetrieveHeader, RetrieveMessage with
// the joining of message/partial fragments (RFC 2046 section 5.2.2) and the
// hand-off to the MIME decomposer, RetrieveAsText, and SkipPartialMailHeader.
// Every response is read to its terminator line whatever sizes the server states.
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "codec/HeaderFields.h"
#include "codec/MimeWalk.h"
#include "foundation/received/ReceivedFiles.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Mime.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// The joined message's header blocks hold at most this many fields each; the
/// header of RetrieveHeader too.
constexpr size_t kMaxHeaderFields = 256;

}  // namespace

/// The engine as the decomposer's line source: dot-unstuffed body lines of the
/// current response, and for a joined message the next fragment's body after each
/// terminator, in part order.
class Pop3Core::RetrievalSource final : public Pop3BodySource {
  public:
    RetrievalSource(Pop3Core& core, int32_t group, bool ended)
        : m_core(core), m_group(group), m_ended(ended), m_ahead(std::move(core.m_bodyLinesAhead)) {
        core.m_bodyLinesAhead.clear();
    }

    Line NextBodyLine(std::string_view& line, int16_t& status) override {
        if (m_aheadTaken < m_ahead.size()) {
            line = m_ahead[m_aheadTaken++];
            return Line::kLine;
        }
        for (;;) {
            if (m_ended) {
                return Line::kEnd;
            }
            const char* text = m_core.ReceiveLine();
            if (text == nullptr) {
                m_ended = true;
                status = Pop3Status::kReceiveFailed;
                return Line::kFailed;
            }
            const size_t length = m_core.ReceivedLineLength();
            if (!IsTerminator(text, length)) {
                const bool stuffed = length >= 2 && text[0] == '.' && text[1] == '.';
                line = stuffed ? std::string_view(text + 1, length - 1)
                               : std::string_view(text, length);
                return Line::kLine;
            }
            if (const int16_t next = NextFragment(); next != 0) {
                m_ended = true;
                status = next;
                return Line::kFailed;
            }
        }
    }

    bool NextHeaderField(std::string& field, bool& more, bool& ended) override {
        int32_t bflag = 0;
        const char* text = m_core.ReceiveMultiLineMsg(bflag);
        if (text == nullptr) {
            m_ended = true;
            return false;
        }
        field.assign(text);
        more = bflag != 0;
        ended = field == "." && m_core.ResponseEnded();
        if (ended) {
            m_ended = true;
        }
        return true;
    }

    void PumpMessages() override {
        if (m_core.m_bPumpMessage != 0) {
            m_core.DoEvents();
        }
    }
    void ShowStatus(int16_t number, int32_t /*argument*/) override { m_core.ErrorMessage(number); }
    void SetLastOSError(int32_t error) override { m_core.m_dwLastOSError = error; }
    void EatToLastLine() override {
        if (!m_ended) {
            m_core.DrainResponse();
            m_ended = true;
        }
    }

  private:
    /// At a terminator: the end of the message, or the RETR of the next fragment
    /// with its own header skipped. 0 or the failure of SkipPartialMailHeader.
    int16_t NextFragment() {
        while (m_group >= 0) {
            const MailListEntry& entry = m_core.m_pMailList[static_cast<size_t>(m_group)];
            if (m_slot >= entry.pParts.size()) {
                break;
            }
            const int16_t number = entry.pParts[m_slot++];
            bool empty = false;
            const int16_t status = m_core.SkipPartialMailHeader(number, empty);
            if (status != 0) {
                return status;
            }
            if (!empty) {
                return 0;
            }
        }
        m_ended = true;
        return 0;
    }

    Pop3Core& m_core;
    int32_t m_group;
    size_t m_slot = 1;
    bool m_ended;
    /// Body lines the header reader took before it saw that the header had ended.
    std::vector<std::string> m_ahead;
    size_t m_aheadTaken = 0;
};

int16_t Pop3Core::SkipPartialMailHeader(int16_t sMessageID, bool& emptyFragment) {
    emptyFragment = false;
    if (const int16_t status = SendFormatMsg("RETR %d", sMessageID); status != 0) {
        return status;
    }
    const char* reply = ReceiveMsg();
    if (reply == nullptr) {
        return Pop3Status::kReceiveFailed;
    }
    if (IsFailureReply(reply)) {
        RecordFailureReply(reply);
        ErrorMessage(Pop3Status::kCommandRefused);
        return Pop3Status::kCommandRefused;
    }
    for (;;) {
        const char* line = ReceiveLine();
        if (line == nullptr) {
            ErrorMessage(Pop3Status::kRetrieveFailed);
            return Pop3Status::kRetrieveFailed;
        }
        const size_t length = ReceivedLineLength();
        if (length == 0) {
            return 0;
        }
        if (IsTerminator(line, length)) {
            emptyFragment = true;  // a fragment without body: go on with the next
            return 0;
        }
    }
}

int16_t Pop3Core::RetrieveHeader(int16_t MsgID, int16_t& HeaderNum, OptionalList& HeaderList) {
    if (const int16_t status = CheckSession(true); status != 0) {
        return status;
    }
    if (const int16_t status =
            SimpleCommand("TOP " + std::to_string(MsgID) + " 1", Pop3Status::kCommandRefused);
        status != 0) {
        return status;
    }
    ResetHeaderReader();
    std::vector<std::string> fields;
    for (;;) {
        int32_t bflag = 0;
        const char* field = ReceiveMultiLineMsg(bflag);
        if (field == nullptr) {
            ErrorMessage(Pop3Status::kHeaderFailed);
            return Pop3Status::kHeaderFailed;
        }
        if (field[0] == '\0' || field[0] == '.') {
            break;
        }
        if (fields.size() < kMaxHeaderFields) {
            fields.emplace_back(field);
        }
        if (bflag == 0) {
            break;
        }
    }
    if (!FinishResponse()) {
        // The response broke off: the header read may not be the message's.
        ErrorMessage(Pop3Status::kHeaderFailed);
        return Pop3Status::kHeaderFailed;
    }
    HeaderNum = static_cast<int16_t>(fields.size());
    HeaderList = std::move(fields);
    return 0;
}

int16_t Pop3Core::ShowOutputFileError(int error) {
    m_dwLastOSError = error;
    const int16_t status = Pop3Status::OfFileError(error);
    ErrorMessage(status);
    return status;
}

namespace {

/// A field that describes the content: in a fragment's own header it describes the
/// fragment (message/partial), not the joined message (RFC 2046 section 5.2.2.1).
bool IsContentField(std::string_view field) {
    auto startsUpper = [&](std::string_view upper) {
        if (field.size() < upper.size()) {
            return false;
        }
        for (size_t i = 0; i < upper.size(); ++i) {
            const char c = field[i];
            if (((c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c) != upper[i]) {
                return false;
            }
        }
        return true;
    };
    return startsUpper("CONTENT-") || startsUpper("MIME-VERSION:");
}

}  // namespace

int16_t Pop3Core::ReadHeaderBlock(std::vector<std::string>& fields, size_t limit, bool& ended,
                                  bool fragmentHeader) {
    ended = false;
    for (;;) {
        int32_t bflag = 0;
        const char* field = ReceiveMultiLineMsg(bflag);
        if (field == nullptr) {
            return Pop3Status::kRetrieveFailed;
        }
        if (field[0] == '.' && field[1] == '\0' && ResponseEnded()) {
            ended = true;  // the header ended the response: the message has no body
            return 0;
        }
        if (fields.empty() && !m_fromLineSkipped && std::strncmp(field, "From ", 5) == 0) {
            // The "From " separator line of an mbox file stored as the message: no
            // header field (RFC 4155), skipped as mail readers skip it.
            m_fromLineSkipped = true;
            if (bflag == 0) {
                return 0;
            }
            continue;
        }
        if (field[0] != '\0' && !IsFieldLine(field)) {
            // A line that is no header field ends the header without an empty
            // line: it, and the line read after it, begin the body.
            TakeBodyLinesAhead(field, ended);
            return 0;
        }
        if (field[0] != '\0' && !(fragmentHeader && IsContentField(field))) {
            m_mime.CheckMIMEHeader(field);
            if (fields.size() < limit) {
                fields.emplace_back(field);
            }
        }
        if (field[0] == '\0' || bflag == 0) {
            return 0;
        }
    }
}

void Pop3Core::TakeBodyLinesAhead(std::string_view first, bool& ended) {
    m_bodyLinesAhead.assign(1, std::string(first));
    if (m_szWorkBuf[0] == '\0') {
        return;
    }
    if (m_lookAhead == "." && m_bResponseEnded) {
        ended = true;
    } else {
        const bool stuffed = m_lookAhead.size() >= 2 && m_lookAhead[0] == '.';
        m_bodyLinesAhead.push_back(stuffed ? m_lookAhead.substr(1) : m_lookAhead);
    }
    m_lookAhead.clear();
    m_szWorkBuf[0] = '\0';
}

void Pop3Core::MergeHeaderBlocks(const std::vector<std::string>& outer,
                                 const std::vector<std::string>& inner, std::string& text) {
    std::vector<bool> used(inner.size(), false);
    for (const std::string& field : outer) {
        const std::string* chosen = &field;
        for (size_t i = 0; i < inner.size(); ++i) {
            if (!used[i] && IsMatchTag(field, inner[i]) == 0) {
                used[i] = true;
                chosen = &inner[i];
                break;
            }
        }
        text += *chosen;
        text += "\r\n";
    }
    for (size_t i = 0; i < inner.size(); ++i) {
        if (!used[i]) {
            text += inner[i];
            text += "\r\n";
        }
    }
}

int16_t Pop3Core::PrepareDocumentFile() {
    if (m_DocOutFileName.IsEmpty()) {
        ErrorMessage(Pop3Status::kFileName);
        return Pop3Status::kFileName;
    }
    ReceivedFiles::Writer file;
    if (const int error =
            file.OpenHostPathUtf8(ReceivedFiles::HostPath(m_DocOutFileName, m_DocOutFileNameHost));
        error != 0) {
        return ShowOutputFileError(error);
    }
    file.Close();
    return 0;
}

int16_t Pop3Core::RetrieveMessage(int16_t MsgID, bool& Mime, int16_t& PartCount,
                                  OptionalList& MimeHeader, OptionalList& BodyFileName) {
    if (const int16_t status = CheckSession(true); status != 0) {
        return status;
    }
    if (m_DocOutFilePath.IsEmpty()) {
        ErrorMessage(Pop3Status::kNoOutputPath);
        return Pop3Status::kNoOutputPath;
    }
    if (m_DocOutType == tkDocOutFileName) {
        if (const int16_t status = PrepareDocumentFile(); status != 0) {
            return status;
        }
    }
    int32_t group = -1;
    int16_t number = MsgID;
    if (m_MessagePartial == tkMsgPartial) {
        PartialDescription partial;
        if (const int16_t status = GetPartialID(MsgID, partial); status != 0) {
            ErrorMessage(status);
            return status;
        }
        if (partial.IsFragment()) {
            group = CheckMailListArray(MsgID);
            if (group < 0) {
                ErrorMessage(Pop3Status::kNoMailList);
                return Pop3Status::kNoMailList;
            }
            const MailListEntry& entry = m_pMailList[static_cast<size_t>(group)];
            if (entry.bComplete == 0 || entry.pParts.empty() || entry.pParts[0] <= 0) {
                ErrorMessage(Pop3Status::kIncompleteGroup);
                return Pop3Status::kIncompleteGroup;
            }
            number = entry.pParts[0];
        }
    }
    m_mime.ClearMessageLevel();
    if (const int16_t status =
            SimpleCommand("RETR " + std::to_string(number), Pop3Status::kCommandRefused);
        status != 0) {
        return status;
    }
    ResetHeaderReader();
    std::string header;
    bool ended = false;
    std::vector<std::string> outer;
    if (const int16_t status =
            ReadHeaderBlock(outer, group < 0 ? SIZE_MAX : kMaxHeaderFields, ended, group >= 0);
        status != 0) {
        ErrorMessage(status);
        return status;
    }
    if (group < 0) {
        for (const std::string& field : outer) {
            header += field;
            header += "\r\n";
        }
    } else {
        std::vector<std::string> inner;
        if (!ended) {
            ResetHeaderReader();
            if (const int16_t status = ReadHeaderBlock(inner, kMaxHeaderFields, ended, false);
                status != 0) {
                ErrorMessage(status);
                return status;
            }
        }
        MergeHeaderBlocks(outer, inner, header);
    }
    m_HeaderText = CString(header.data(), static_cast<int>(header.size()));
    return DispatchBody(group, ended, Mime, PartCount, MimeHeader, BodyFileName);
}

int16_t Pop3Core::DispatchBody(int32_t group, bool ended, bool& Mime, int16_t& PartCount,
                               OptionalList& MimeHeader, OptionalList& BodyFileName) {
    RetrievalSource source(*this, group, ended);
    Pop3OutputSettings settings;
    settings.toFile = m_DocOutType == tkDocOutFileName;
    settings.docOutFileUtf8 = ReceivedFiles::HostPath(m_DocOutFileName, m_DocOutFileNameHost);
    settings.folderUtf8 = ReceivedFiles::HostPath(m_DocOutFilePath, m_DocOutFilePathHost);
    settings.includeHeader = m_bIncludeHeader != 0;
    Pop3MimeDecomposer decomposer(source, m_mime, settings, m_DocOutput, m_HeaderText);
    Pop3MimeResult result;
    int16_t status = 0;
    const std::string& disposition = m_mime.m_MsgDisposition;
    auto isInline = [&] {
        std::string lower(disposition);
        for (char& c : lower) {
            c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        }
        return lower == "inline";
    };
    try {
        // A Content-Type field makes the message MIME even without MIME-Version,
        // as mail readers take it (RFC 2045 section 4 asks for the field; many
        // senders leave it out).
        if (m_mime.m_MimeVersion.empty() && m_mime.m_MsgType.empty()) {
            status = decomposer.PerformRetrieveMessage(result);
        } else if (!disposition.empty() && !isInline()) {
            status = decomposer.RetrieveBodyAsAttachment(result);
        } else if (!m_mime.m_Delimiter.empty() && m_mime.m_MsgType.rfind("MULTIPART/", 0) == 0) {
            // Only multipart types have parts (RFC 2046 section 5.1), whatever
            // parameters another type carries.
            status = decomposer.RetrieveMIMEMULTIMessage(result);
        } else {
            std::string_view type = m_mime.m_MsgType;
            type = type.substr(0, type.find_first_of("/ "));
            status = type == "TEXT" ? decomposer.RetrieveMIMETextMessage(result)
                                    : decomposer.RetrieveMIMENonTextMessage(result);
        }
    } catch (const std::bad_alloc&) {
        // The document text (or a copy kept for DocOutput) could not grow: the
        // rest of the response is dropped so that the session stays usable.
        source.EatToLastLine();
        ErrorMessage(Pop3Status::kNoMemory);
        status = Pop3Status::kNoMemory;
    }
    if (status == Pop3Status::kDamagedMessage || status == 0) {
        Mime = result.mime;
        PartCount = result.partCount;
        MimeHeader = std::move(result.mimeHeader);
        BodyFileName = std::move(result.bodyFileName);
    }
    if (status == Pop3Status::kDamagedMessage) {
        ErrorMessage(status);
        return status;
    }
    if (status != 0) {
        ErrorMessage(Pop3Status::kRetrieveFailed);
        return Pop3Status::kRetrieveFailed;
    }
    return 0;
}

int16_t Pop3Core::RetrieveAsText(int16_t MsgID) {
    if (const int16_t status = CheckSession(true); status != 0) {
        return status;
    }
    if (const int16_t status =
            SimpleCommand("RETR " + std::to_string(MsgID), Pop3Status::kCommandRefused);
        status != 0) {
        return status;
    }
    std::string text;
    try {
        for (;;) {
            const char* line = ReceiveLine();
            if (line == nullptr) {
                ErrorMessage(Pop3Status::kRetrieveFailed);
                return Pop3Status::kRetrieveFailed;
            }
            const size_t length = ReceivedLineLength();
            if (IsTerminator(line, length)) {
                break;
            }
            const bool stuffed = length >= 2 && line[0] == '.' && line[1] == '.';
            text.append(stuffed ? line + 1 : line, stuffed ? length - 1 : length);
            text += "\r\n";
        }
    } catch (const std::bad_alloc&) {
        std::string().swap(text);
        DrainResponse();
        ErrorMessage(Pop3Status::kNoMemory);
        return Pop3Status::kNoMemory;
    }
    if (text.empty()) {
        return 0;
    }
    if (m_DocOutType != tkDocOutFileName) {
        // A host string: the raw text as UTF-8 where it is valid, else read as CP932
        // (the file keeps the bytes).
        const std::string engineText = HeaderFields::RawTextToEngine(text);
        m_DocOutput = CString(engineText.data(), static_cast<int>(engineText.size()));
        return 0;
    }
    ReceivedFiles::Writer file;
    if (const int error =
            file.OpenHostPathUtf8(ReceivedFiles::HostPath(m_DocOutFileName, m_DocOutFileNameHost));
        error != 0) {
        return ShowOutputFileError(error);
    }
    if (!file.Write(text, ReceivedFiles::Content::kBytes) || file.Close() != 0) {
        file.Close();
        ErrorMessage(Pop3Status::kDiskFull);
        return Pop3Status::kDiskFull;
    }
    return 0;
}

}  // namespace Korvel
