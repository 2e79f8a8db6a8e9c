// FetchMailAttachment: one part of a message, decoded, into a file or Result.
// The part's MIME header (BODY[p.MIME]) gives its name, type, charset and
// transfer encoding; its data (BODY[p]) is decoded by that encoding: Base64,
// quoted-printable, or, for other encodings, text converted from its charset
// (ISO-2022-JP by default; UTF-8 and EUC-JP too).
//
// Data come from the literal that ends the "* n FETCH" line, wherever FLAGS
// stands before it (fetching BODY[p] sets \Seen, and servers report the new flags
// in the same response). A file name from the message is reduced to its last
// component ("../../x.exe" is "x.exe") and created inside DocOutFilePath without
// following a symbolic link; an unusable name ("", ".", "..", control bytes)
// gives way to DocOutFileName, failing that to "PART%04d" and the type's
// extension. Text the engine converted is written as UTF-8, all else as it came.
//
// Statuses: 2016 no memory; 2020 no such part (NIL, or no data at all); 2022 the
// file cannot be created (LastOSError set); 2023 a write failed; 2009-2014
// transport and completion.
#include <new>
#include <string>

#include "codec/CUtil.h"
#include "codec/ReceivedText.h"
#include "foundation/received/ReceivedFiles.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"
#include "platform/CodePage.h"

namespace Korvel {
namespace {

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

/// Decoded part data, and whether it is engine text the engine converted.
struct DecodedPart {
    std::string bytes;
    bool engineText = false;
};

DecodedPart DecodePart(const std::string& data, PartEncoding encoding, std::string_view charset) {
    DecodedPart part;
    if (encoding == PartEncoding::Base64) {
        part.bytes.resize(data.size() + 4);
        part.bytes.resize(static_cast<size_t>(CUtil::DecodeBase64(
            const_cast<char*>(data.c_str()), part.bytes.data())));  // NOLINT: only read
        return part;
    }
    if (encoding == PartEncoding::QuotedPrintable) {
        part.bytes.resize(data.size() + 1);
        part.bytes.resize(static_cast<size_t>(CUtil::DecodeQuotedPrintable(
            const_cast<char*>(data.c_str()), part.bytes.data())));  // NOLINT: only read
        return part;
    }
    const ReceivedCharset received = ClassifyReceivedCharset(charset);
    if (received == ReceivedCharset::kUtf8 || received == ReceivedCharset::kEucJp) {
        part.engineText = CUtil::ConvertReceivedText(charset, data, part.bytes);
        return part;
    }
    if (data.find('\0') != std::string::npos || data.find('\x1b') == std::string::npos) {
        part.bytes = data;  // nothing to convert (binary data keeps every byte)
        return part;
    }
    part.bytes = data;
    part.bytes.resize(static_cast<size_t>(CUtil::lConvJIStoSJIS(data.c_str(), part.bytes.data())));
    part.engineText = true;
    return part;
}

bool EndsWithSeparator(std::string_view path) {
    return !path.empty() && (path.back() == '/' || path.back() == '\\');
}

}  // namespace

int16_t Imap4Core::FetchMailAttachment(int32_t MailNo, int32_t PartNo) {
    m_BodyText.Empty();
    m_szAttachName.clear();
    m_szAttachType.clear();
    m_szAttachCharset.clear();
    m_nAttachEncoding = 0;
    m_nAttachPartNo = PartNo;
    const std::string message = std::to_string(MailNo);
    const std::string part = std::to_string(PartNo);
    m_bPartSeen = false;
    int16_t status = RunCommand(kModeAttachmentHeader,
                                Imap4Command("FETCH " + message + " (BODY[" + part + ".MIME])"));
    if (status == 0 && !m_bPartSeen) {
        status = Imap4Status::kBadPartNumber;
        Err(status);
    }
    if (status != 0) {
        return status;
    }
    m_bPartSeen = false;
    status =
        RunCommand(kModeAttachmentData, Imap4Command("FETCH " + message + " (BODY[" + part + "])"));
    if (status == 0 && !m_bPartSeen) {
        status = Imap4Status::kBadPartNumber;
        Err(status);
    }
    return status;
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
    const PartInfo info = GetAttachmentInfo(response.literals.front());
    m_szAttachName = info.name;
    m_szAttachType = info.type;
    m_szAttachCharset = info.charset;
    m_nAttachEncoding = static_cast<int32_t>(info.encoding);
    m_bPartSeen = true;
    return 0;
}

int16_t Imap4Core::FetchMailAttachmentPart2(const Imap4Response& response) {
    switch (PartDataOf(response)) {
        case PartData::None:
            return 0;
        case PartData::Nil:
            return Imap4Status::kBadPartNumber;
        case PartData::Literal:
            break;
    }
    m_bPartSeen = true;
    DecodedPart part;
    try {
        part = DecodePart(response.literals.front(), static_cast<PartEncoding>(m_nAttachEncoding),
                          m_szAttachCharset);
    } catch (const std::bad_alloc&) {
        return Imap4Status::kNoMemory;
    }
    if (m_DocOutType == 1) {
        const bool fromMessage = !m_szAttachName.empty();
        return WriteToFile(fromMessage ? m_szAttachName : std::string(View(m_DocOutFileName)),
                           fromMessage, part.bytes, part.engineText);
    }
    m_Result = CString(part.bytes.c_str());
    return 0;
}

int16_t Imap4Core::WriteToFile(const std::string& name, bool nameFromMessage, std::string_view data,
                               bool engineText) {
    std::string folder = Platform::Cp932ToUtf8(View(m_DocOutFilePath));
    if (!folder.empty() && !EndsWithSeparator(folder)) {
        folder += '/';
    }
    ReceivedFiles::Writer writer;
    int error = 0;
    if (nameFromMessage || name.empty()) {
        const std::string slash = m_szAttachType.find('/') == std::string::npos
                                      ? std::string()
                                      : m_szAttachType.substr(m_szAttachType.find('/') + 1);
        std::string fallback(View(m_DocOutFileName));
        if (!ReceivedFiles::IsUsableName(ReceivedFiles::LastComponent(fallback))) {
            fallback = ReceivedFiles::GeneratedPartName(m_nAttachPartNo, m_szAttachType, slash);
        }
        error = writer.OpenInFolder(folder, ReceivedFiles::SafeFileName(name, fallback));
    } else {
        // the host's own file name, in the host's folder, as given
        const std::string path =
            std::string(View(m_DocOutFilePath)) +
            (m_DocOutFilePath.IsEmpty() || EndsWithSeparator(View(m_DocOutFilePath)) ? "" : "/") +
            name;
        error = writer.OpenHostPath(path.c_str());
    }
    if (error != 0) {
        m_dwLastOSError = error;
        return Imap4Status::kFileOpen;
    }
    const auto content =
        engineText ? ReceivedFiles::Content::kEngineText : ReceivedFiles::Content::kBytes;
    if (!writer.Write(data, content) || writer.Close() != 0) {
        return Imap4Status::kFileWrite;
    }
    return 0;
}

}  // namespace Korvel
