// The fetches of one message's data (RFC 3501 section 6.4.5): the raw fetch whose
// responses the host reads from Result, the header and the text of one message,
// and the whole message into a Mail record (header fields, readable body, and an
// Attachment per named part of its body structure).
//
// Header and text data are the RFC822.HEADER and RFC822.TEXT items of the
// message asked for, as a literal or a quoted string (FLAGS or other items may
// stand beside them); other messages' FETCH responses (unsolicited ones) and
// other untagged lines change nothing. Texts of any size are collected once, in
// O(N). The host gets engine text: the header decoded, the text converted line
// by line (DecodeJisLines); a Mail record's fields are read from the data as
// they came, each by its own charset.
//
// Statuses: 2021 a sequence set, 2011 an attribute text holding CR, LF, NUL or
// ending in a literal marker (nothing sent); 2019 an unreadable body structure;
// 2009-2014 transport and completion.
#include <memory>
#include <string>

#include <korvel/Attachment.h>
#include <korvel/Mail.h>

#include "codec/CUtil.h"
#include "codec/ReceivedText.h"
#include "codec/Unicode.h"
#include "imap4/Imap4BodyStructure.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

/// The readable text of a message that is no multipart, from its header and its
/// text as they came: the text decoded by the header's transfer encoding and read
/// in the header's charset; text that names no charset (or one nobody knows) as
/// DecodeJisLines reads it. (The text alone, which the server sends apart from
/// the header, would name neither.)
std::string SinglePartText(std::string_view header, std::string_view text) {
    const PartInfo info = GetAttachmentInfo(header);
    std::string decoded;
    if (info.encoding == PartEncoding::Base64) {
        Base64StreamDecoder decoder;
        decoder.Decode(text, decoded);
        decoder.Finish(decoded);
    } else if (info.encoding == PartEncoding::QuotedPrintable) {
        QuotedPrintableStreamDecoder decoder;
        decoder.Decode(text, decoded);
        decoder.Finish(decoded);
    } else {
        decoded.assign(text);
    }
    return IsConvertedCharset(ClassifyReceivedCharset(info.charset))
               ? Unicode::FromCharset(info.charset, decoded)
               : DecodeJisLines(decoded);
}

}  // namespace

int16_t Imap4Core::FetchMail(const CString& MsgNumSet, const CString& Attr) {
    int16_t refused = CheckSequenceSet(View(MsgNumSet));
    if (refused == 0) {
        refused = CheckCommandValue(View(Attr));
    }
    if (refused != 0) {
        Err(refused);
        return refused;
    }
    m_Result.Empty();
    if (NamesNoMessage(View(MsgNumSet))) {
        return 0;  // "1:*" of an empty mailbox: no response to give
    }
    Imap4Command command(MessageVerb("FETCH"));
    command.Text(View(MsgNumSet)).Text(" ").Text(View(Attr));
    m_rawFetchText.clear();
    m_bRawFetchFull = false;
    int16_t status = RunCommand(kModeFetchRaw, command);
    if (status == 0 && m_bRawFetchFull) {
        status = Imap4Status::kLineTooLong;
        Err(status);
    }
    m_bRawFetchFull = false;
    m_Result = CString(m_rawFetchText.data(), static_cast<int>(m_rawFetchText.size()));
    std::string().swap(m_rawFetchText);
    return status;
}

int16_t Imap4Core::FetchMailRaw(const Imap4Response& response) {
    std::size_t size = 0;
    for (const std::string& line : response.lines) {
        size += line.size();
    }
    for (const std::string& literal : response.literals) {
        size += literal.size();
    }
    if (m_bRawFetchFull || m_rawFetchText.size() + size > kImapResponseLimit) {
        m_bRawFetchFull = true;  // Result keeps what came before the bound
        return 0;
    }
    for (size_t i = 0; i < response.lines.size(); ++i) {
        m_rawFetchText.append(response.lines[i]);
        if (i < response.literals.size()) {
            const std::string& literal = response.literals[i];
            m_rawFetchText.append(literal.data(), std::min(literal.size(), literal.find('\0')));
        }
    }
    return 0;
}

int16_t Imap4Core::FetchMailHeader(int32_t nMailNo, std::optional<std::string>& Header) {
    m_szHeader.clear();
    m_nFetchNumber = nMailNo;
    const int16_t status = RunCommand(kModeFetchHeader, MessageFetch(nMailNo, "(RFC822.HEADER)"));
    if (status == 0 && !m_szHeader.empty()) {
        Header = m_szHeader;
    }
    return status;
}

std::optional<FetchValue> Imap4Core::AskedString(const Imap4Response& response,
                                                 std::string_view item) const {
    if (!IsFetchResponse(response.FirstLine()) || MessageNumberOf(response) != m_nFetchNumber) {
        return std::nullopt;  // another message's data (by UID with UseUid)
    }
    return FetchedString(response, FetchMessageNumber(response.FirstLine()), item);
}

int16_t Imap4Core::FetchMailHeaderData(const Imap4Response& response) {
    if (const auto header = AskedString(response, "RFC822.HEADER")) {
        m_szHeader = DecodeHeaderLiteral(header->Text());
        if (m_bKeepReceivedText) {
            m_receivedHeader.assign(header->Text());
        }
    }
    return 0;
}

int16_t Imap4Core::FetchMailBody(int32_t nMailNo, std::optional<std::string>& Body) {
    const int16_t status = FetchMailBody(nMailNo);
    if (!m_BodyText.IsEmpty()) {
        Body = std::string(View(m_BodyText));
    }
    return status;
}

int16_t Imap4Core::FetchMailBody(int32_t nMailNo) {
    m_BodyText.Empty();
    m_nFetchNumber = nMailNo;
    return RunCommand(kModeFetchBody, MessageFetch(nMailNo, "(RFC822.TEXT)"));
}

int16_t Imap4Core::FetchMailBodyData(const Imap4Response& response) {
    if (const auto body = AskedString(response, "RFC822.TEXT")) {
        if (m_bKeepReceivedText) {
            m_receivedBody.assign(body->Text());
            return 0;
        }
        const std::string text = DecodeJisLines(body->Text());
        m_BodyText = CString(text.data(), static_cast<int>(text.size()));
    }
    return 0;
}

int16_t Imap4Core::FetchMail(int32_t MsgNum, std::shared_ptr<Mail>& mail) {
    // The record's fields are read from the text as it came (the extractors
    // decode each field and part by its own charset), so the steps keep it.
    m_bKeepReceivedText = true;
    const int16_t status = FetchMailRecord(MsgNum, mail);
    m_bKeepReceivedText = false;
    std::string().swap(m_receivedHeader);
    std::string().swap(m_receivedBody);
    return status;
}

int16_t Imap4Core::FetchMailRecord(int32_t MsgNum, std::shared_ptr<Mail>& mail) {
    mail = std::make_shared<Mail>();
    m_szHeader.clear();
    m_receivedHeader.clear();
    m_nFetchNumber = MsgNum;
    int16_t status = RunCommand(kModeFetchHeader, MessageFetch(MsgNum, "(RFC822.HEADER)"));
    if (status != 0) {
        return status;
    }
    const char* header = m_receivedHeader.c_str();
    mail->SetHeader(m_szHeader);
    mail->SetFrom(CUtil::ExtractHeaderItem(header, "FROM"));
    mail->SetSubject(CUtil::ExtractHeaderItem(header, "SUBJECT"));
    mail->SetCc(CUtil::ExtractMailAddress(header, "CC"));
    mail->SetTo(CUtil::ExtractMailAddress(header, "TO"));

    m_receivedBody.clear();
    status = FetchMailBody(MsgNum);
    if (status != 0) {
        return status;
    }
    const CString boundary = CUtil::FindBoundary(header);
    if (boundary.IsEmpty()) {
        mail->SetBody(SinglePartText(m_receivedHeader, m_receivedBody));
    } else {
        mail->SetBody(
            CUtil::ExtractBody(m_receivedBody.c_str(), CString("--") + boundary, true, nullptr));
    }

    std::vector<BodyPart> parts;
    status = FetchStructureParts(MsgNum, parts);
    if (status != 0) {
        return status;
    }
    if (!parts.empty()) {
        Mail::AttachmentList attachments;
        for (const BodyPart& part : parts) {
            if (part.name.empty()) {
                continue;
            }
            auto attachment = std::make_shared<Attachment>();
            attachment->SetContentType(part.contentType);
            attachment->SetContentTransferEncoding(part.encoding);
            attachment->SetFileName(part.name);
            attachments.push_back(std::move(attachment));
        }
        mail->SetAttachments(std::move(attachments));
    }
    return 0;
}

}  // namespace Korvel
