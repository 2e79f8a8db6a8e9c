// The MIME side of POP3 retrieval (RFC 2045-2047, RFC 2231 parameters, RFC 2046
// multipart and message/partial): the work strings that describe the message and
// the part being read, the two header inspectors that fill them, and the
// decomposer that writes a message as it arrives: the document text to
// m_DocOutput or the document file, and every other body or part, decoded, to a
// file of its own in the output folder (ReceivedFiles).
//
// The decomposer reads through Pop3BodySource, which the engine implements: body
// lines come dot-unstuffed, the fragments of a joined message/partial follow one
// another, and the end of the response (or of the last fragment) is reported once.
// Memory grows with the document text and with what the host asks to keep in
// m_DocOutput, never with the size of a part written to a file.
//
// Statuses of the handlers: 0; 1111 a receive failure; 1151-1154 an output file
// could not be opened (shown); 1153 a write failed (shown); 1156 a multipart
// message ended without its close delimiter (the parts read are written and
// reported), or never showed its first delimiter (its body is the document
// text); 1171 memory; a failure of the next fragment's RETR as the source
// reports it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codec/ReceivedText.h"
#include "foundation/CString.h"
#include "foundation/received/ReceivedFiles.h"

namespace Korvel {

/// Transfer-encoding classes, from an upper-case Content-Transfer-Encoding value.
enum class Pop3Encoding { kNone, kBase64, kQuotedPrintable };
Pop3Encoding EncodingClass(std::string_view upperEncoding);

/// The MIME work strings (engine text). Message level: filled by CheckMIMEHeader
/// from the message header; part level: by CheckMIMEBody from a part header.
struct Pop3MimeFields {
    std::string m_MimeHeaderText;  ///< recorded MIME fields, each with CR LF
    std::string m_MimeVersion;     ///< MIME-Version, upper case
    std::string m_MsgType;         ///< "TYPE/SUBTYPE", upper case
    std::string m_MsgSubtype;      ///< the subtype as written
    std::string m_Delimiter;       ///< "--" boundary
    std::string m_CloseDelimiter;  ///< "--" boundary "--"
    std::string m_MsgCharset;      ///< charset, upper case
    std::string m_MsgEncoding;     ///< Content-Transfer-Encoding, upper case
    std::string m_MsgFileName;     ///< X-Attachments, or the filename of the disposition
    std::string m_MsgDisposition;  ///< the whole Content-Disposition value
    std::string m_PartType;
    std::string m_PartSubtype;
    std::string m_PartCharset;
    std::string m_PartEncoding;
    std::string m_PartName;  ///< name or filename parameter of the part (or message)
    std::string m_AltDelimiter;
    std::string m_AltCloseDelimiter;
    std::string m_RelDelimiter;
    std::string m_RelCloseDelimiter;

    /// Empties the strings that describe the message header (and the part name).
    void ClearMessageLevel();
    /// Empties the part-level strings and m_MimeHeaderText.
    void ClearPartLevel();
    /// Empties the four nested delimiters.
    void ClearNested();

    /// Records one decoded, unfolded field of the message header.
    void CheckMIMEHeader(std::string_view field);
    /// Records one field of a part header; returns 0.
    int16_t CheckMIMEBody(std::string_view field);
};

/// The RFC 2231 form of parameter `upperName` of a header field ("filename*=" or
/// its "filename*0*=" sections), percent-decoded and converted from its charset
/// into engine text; leaves `name` as it was and returns false when the field
/// holds none.
bool ReadExtendedName(std::string_view field, std::string_view upperName, std::string& name);

/// 0 when the names of two fields (up to and including the colon) are equal
/// without regard to case; otherwise -1 or 1 as a byte comparison of the upper-cased
/// names; 1 when either has no colon or a name of 128 or more characters.
int IsMatchTag(std::string_view a, std::string_view b);

/// What a handler gives back: the four out-parameters of RetrieveMessage, host
/// strings (UTF-8).
class Pop3PartWriter;

struct Pop3MimeResult {
    bool mime = false;
    int16_t partCount = 0;
    std::optional<std::vector<std::string>> mimeHeader;
    std::optional<std::vector<std::string>> bodyFileName;
};

/// The engine's side of a retrieval: where the decomposer reads and reports.
class Pop3BodySource {
  public:
    enum class Line { kLine, kEnd, kFailed };
    /// The next body line without CR LF, one leading dot of a stuffed line removed;
    /// kEnd once at the end of the message (after the last fragment of a joined
    /// one, or at once when the header block ended the response); kFailed with
    /// `status` (1111, or a fragment's RETR failure) otherwise.
    virtual Line NextBodyLine(std::string_view& line, int16_t& status) = 0;
    /// The next field of a part header (ReceiveMultiLineMsg): false when nothing
    /// could be read; `more` false after the field that ends the header block;
    /// `ended` true when the block ended with the response's terminator.
    virtual bool NextHeaderField(std::string& field, bool& more, bool& ended) = 0;
    /// Pumps the host's messages when PumpMessage is on.
    virtual void PumpMessages() = 0;
    /// Shows message `number` (ShowErrorMessage decides) with `argument`.
    virtual void ShowStatus(int16_t number, int32_t argument) = 0;
    /// m_dwLastOSError.
    virtual void SetLastOSError(int32_t error) = 0;
    /// Reads and drops lines up to the end of the message (EatToLastLine).
    virtual void EatToLastLine() = 0;

  protected:
    Pop3BodySource() = default;
    Pop3BodySource(const Pop3BodySource&) = default;
    Pop3BodySource& operator=(const Pop3BodySource&) = default;
    ~Pop3BodySource() = default;
};

/// Where the decomposer writes.
struct Pop3OutputSettings {
    bool toFile = true;          ///< DocOutType is tkDocOutFileName
    std::string docOutFileUtf8;  ///< the document file (the host's path; "" when unset)
    std::string folderUtf8;      ///< DocOutFilePath, glued to part names
    bool includeHeader = false;  ///< IncludeHeader
};

/// The message body written as it arrives (see the file comment).
class Pop3MimeDecomposer {
  public:
    Pop3MimeDecomposer(Pop3BodySource& source, Pop3MimeFields& fields,
                       const Pop3OutputSettings& settings, CString& docOutput, CString& headerText)
        : m_source(source),
          m_fields(fields),
          m_settings(settings),
          m_docOutput(docOutput),
          m_headerText(headerText) {}

    /// A message without MIME: the text (the header when IncludeHeader, CR LF, the
    /// body read line by line as text that names no charset: ISO-2022-JP when a
    /// line holds an ESC, else UTF-8 where valid, else CP932; or Base64-decoded
    /// when the header says so) to the document output, as UTF-8.
    int16_t PerformRetrieveMessage(Pop3MimeResult& result);
    int16_t RetrieveMIMETextMessage(Pop3MimeResult& result);
    int16_t RetrieveMIMENonTextMessage(Pop3MimeResult& result);
    int16_t RetrieveBodyAsAttachment(Pop3MimeResult& result);
    int16_t RetrieveMIMEMULTIMessage(Pop3MimeResult& result);

    /// The file-error status of an open that failed with `error` (2: 1152, 13:
    /// 1151, 28: 1153, other: 1154 shown with the number); sets m_dwLastOSError
    /// and shows it.
    int16_t ShowFileError(int error);
    /// Writes the document text (engine text, UTF-8 in the file) to the document
    /// output: m_DocOutput, or the document file.
    int16_t WriteDocument(std::string_view text, std::string_view rawTail = {});

  private:
    class MultipartWriter;
    class DocumentStream;

    /// A single-part text body to the document output as it arrives: `head`,
    /// then each line decoded by `encoding` and read as text labelled `charset`
    /// (TextScan::BodyTextReader; unencoded lines each on their own). DocOutput
    /// receives that text; the document file too when `convertedBody`, else the
    /// decoded bytes as they came. 0; the read's failure; a file status (shown).
    int16_t StreamDocument(std::string_view head, std::string_view charset, Pop3Encoding encoding,
                           bool convertedBody);

    /// The body of a single-part message into `writer`, which it finishes. 0; the
    /// read's failure; 1153 (shown).
    int16_t ReadSinglePart(Pop3Encoding encoding, Pop3PartWriter& writer);
    /// Body lines into `writer` (not finished) up to the end of the message. The
    /// host's messages are pumped between lines of unencoded text. 0; the read's
    /// failure; 1153 (shown; the file abandoned and the rest of the message read).
    int16_t ReadPartBody(Pop3PartWriter& writer, Pop3Encoding encoding);
    void AppendPreambleLine(std::string_view line, Pop3Encoding encoding,
                            std::string& preamble) const;
    int16_t WriteSinglePartFile(std::string_view name, Pop3MimeResult& result, bool documentHeader);

    Pop3BodySource& m_source;
    Pop3MimeFields& m_fields;
    const Pop3OutputSettings& m_settings;
    CString& m_docOutput;
    CString& m_headerText;
};

}  // namespace Korvel
