// SmtpCore: the SMTP engine behind one Smtp component (RFC 5321 submission, with
// RFC 4954 AUTH, RFC 3461 DSN and RFC 2046 message/partial on top). It holds every
// setting the component mirrors into it, the connection state, two work buffers
// and the store of pending attachment parts.
//
// The engine is split by concern; every operation is a member declared here and
// implemented in the file its section names:
//   SmtpSession.cpp      commands, replies, Connect / Noop / Quit / Disconnect
//   SmtpMessages.cpp     message boxes and trace entries
//   SmtpPartStore.cpp    construction, destruction and clearing of the part store
//   SmtpHeader.cpp       header lines; SmtpMime.cpp MIME headers and file names
//   SmtpTransaction.cpp  the mail transaction; SmtpDataLines.cpp the DATA writer;
//                        SmtpBodySource.cpp the body text
//   SmtpParts.cpp        adding and removing parts; SmtpPartWriter.cpp their data
//   SmtpPartial.cpp      message/partial fragments
//   SmtpAuth.cpp         the greeting exchange and authentication
//   SmtpTls.cpp          STARTTLS and TLS on connect
//
// Statuses are 0 or a message number (101-554; TLS 601-606); a failure is shown once, where it
// is detected, when m_ShowErrorMessage is nonzero.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CString.h"
#include "foundation/PropertyMirror.h"
#include "foundation/Trace.h"
#include "foundation/transport/TlsStream.h"
#include "foundation/transport/Transport.h"
#include "platform/File.h"
#include "sasl/EngineAuth.h"
#include "sasl/Sasl.h"
#include "smtp/SmtpCharsets.h"
#include "smtp/SmtpPartSource.h"

namespace Korvel {

class LineListBuilder;

/// Slots of the part store: at most this many attachment and image parts pending.
inline constexpr int kSmtpMaxParts = 100;
/// Size of m_szWorkBuf (and of m_szLineBuf, which the SMTP transport profile fixes).
inline constexpr std::size_t kSmtpWorkBufferSize = 4096;

/// The SMTP session states. They are kept in m_bConnected and m_bGreeted and changed
/// only through SmtpCore::EnterState.
enum class SmtpSessionState {
    /// No connection (construction, Quit, Disconnect, a failed Connect).
    Closed,
    /// Connect accepted the greeting; the EHLO/HELO exchange is still due.
    Connected,
    /// The EHLO/HELO exchange (and authentication, when due) succeeded.
    Greeted,
};

/// Kind of a pending part (m_sPartKind).
enum SmtpPartKind : int16_t {
    kPartAttachment = 0,
    kPartInlineImage = 1,
};

class SmtpCore : public SmtpTransport, public EngineTls, public EngineAuth, private TransportSink {
  public:
    SmtpCore();
    SmtpCore(const SmtpCore&) = delete;
    SmtpCore& operator=(const SmtpCore&) = delete;
    /// Closes a connection that is still open (nothing is sent) and frees every
    /// pending part.
    ~SmtpCore() override;

    // ---- Settings mirrored from the component --------------------------------
    // The transport settings (m_RemoteHost, m_sRemotePort 25, m_lSendTimeOut,
    // m_lReceiveTimeOut, m_lConnectTimeOut, m_bPumpMessage) and m_dwLastSockError
    // are the transport's fields (Transport.h).

    /// 0 base64, 1 quoted-printable: attachment parts and encoded fragments.
    int32_t m_ContentTransferEncoding = 0;
    /// 0: the body is m_DocInput; 1: the body is the file m_DocInFileName.
    int32_t m_DocInType = 0;
    /// 1: split a large message into message/partial fragments.
    int32_t m_MessagePartial = 0;
    /// Half-width katakana in the Shift-JIS to JIS conversion: 0 widen, 1 keep.
    int32_t m_CharConvOpt = 0;
    /// Nonzero: show a message box for failures.
    int32_t m_ShowErrorMessage = 1;
    /// 0 off, 1 trace to file, 2 trace to file with a time stamp.
    int32_t m_TraceOption = 0;
    /// Japanese attachment file names: 1 encoded word, 0 raw JIS.
    int32_t m_FileNameEncoding = 1;
    /// OutgoingCharsetValues: 0 ISO-2022-JP for what JIS X 0208 holds, else UTF-8;
    /// 1 always ISO-2022-JP; 2 always UTF-8.
    int32_t m_OutgoingCharset = 0;
    /// 0 text/plain body, 1 text/html body.
    int32_t m_BodyContentType = 0;
    /// DSN NOTIFY: 0 none, 1 success, 2 failure, 3 success and failure.
    int32_t m_DeliveryStatusNotify = 0;
    /// DSN RET: 0 headers only, 1 full message.
    int32_t m_NotifyType = 0;
    /// SmtpAuthTypeValues: 0 none, 1 CRAM-MD5, 2 LOGIN, 3 PLAIN, 4 SCRAM-SHA-1,
    /// 5 SCRAM-SHA-256, 6 XOAUTH2, 7 OAUTHBEARER, 8 the strongest offered.
    int32_t m_SmtpAuthType = 0;
    /// Bcc, Cc and To addresses, each list joined with ",".
    CString m_Bcc;
    CString m_Cc;
    CString m_To;
    /// Extra header lines from the host.
    CString m_Header;
    /// Sender address (envelope and From line).
    CString m_From;
    /// The client's domain: argument of EHLO/HELO, also in Message-Id and partial ids.
    CString m_DomainAddress;
    /// Body text (host code page).
    CString m_DocInput;
    /// Body file, or the file of the attachment being added.
    CString m_DocInFileName;
    /// The host's own (UTF-8) form of m_DocInFileName, which opens the file when
    /// CP932 could not hold every character of it (see FileSystemPath).
    std::string m_DocInFileNameHost;
    /// Fields whose last host value was too long for engine text (2 GiB): the
    /// sending operations refuse with 200 while any is noted.
    OversizedValues m_OversizedValues;
    CString m_Subject;
    /// Content type of the attachment being added.
    CString m_ContentType;
    /// Display name of the sender.
    CString m_FromName;
    /// Content-Description text.
    CString m_ContentDescription;
    /// Trace file path (host code page).
    CString m_TraceFileName;
    /// DSN envelope id.
    CString m_EnvelopeID;
    /// Authentication user name and password.
    CString m_UserID;
    CString m_Password;
    /// Nonzero: add a Date line.
    int32_t m_bIncludeDate = 0;
    /// Nonzero: add a Message-Id line.
    int32_t m_bIncludeMessageId = 0;
    /// The PartCount property; kept, read by no send path.
    int16_t m_sPartCount = 0;
    /// C runtime error number of the last body or attachment file that could not be
    /// opened; never cleared by a success.
    int32_t m_dwLastOSError = 0;

    // ---- Composition state and the part store ----------------------------------

    /// "--" and the boundary of the outer multipart of the message being sent.
    CString m_Boundary;
    /// The id="..." parameter shared by the fragments of one partial message.
    CString m_PartialId;
    /// Header block (a line list) of each pending part; sized to kSmtpMaxParts.
    CStringArray m_PartHeaders;
    /// Encoded data (a line list) of each pending part; null for a free slot.
    std::array<std::unique_ptr<char[]>, kSmtpMaxParts> m_pPartData;
    /// Header block length plus data length of each pending part.
    std::array<int32_t, kSmtpMaxParts> m_lPartSize{};
    /// SmtpPartKind of each pending part.
    std::array<int16_t, kSmtpMaxParts> m_sPartKind{};
    /// The file of each pending part added from a file, open from
    /// SendMultiMessage or AttachImage until the part is sent or removed, its
    /// length then, its StreamedEncoding and, for a text part, the half-width
    /// katakana option it was added under: the data is encoded while it is sent
    /// (PartDataSource), never held whole. Closed for a part whose data is held in
    /// m_pPartData (a text part from DocInput).
    std::array<Platform::File, kSmtpMaxParts> m_PartFile;
    std::array<uint64_t, kSmtpMaxParts> m_PartFileLength{};
    std::array<int16_t, kSmtpMaxParts> m_sPartFileEncoding{};
    std::array<int16_t, kSmtpMaxParts> m_sPartKanaOption{};

    // ---- Session state and buffers ----------------------------------------------
    // m_hSocket, m_bSockInit, m_bConnected and m_szLineBuf (4,096 bytes) are the
    // transport's fields.

    /// The greeting exchange (and authentication, when due) is done on this
    /// connection. Set only while m_bConnected is set (EnterState keeps that).
    int32_t m_bGreeted = 0;
    /// The message being sent needs MIME headers.
    int32_t m_bMime = 0;
    /// The last EHLO reply advertised AUTH and user name and password are both set.
    int32_t m_bAuthOffered = 0;
    /// The last EHLO reply listed DSN (RFC 3461): NOTIFY, RET and ENVID may go out.
    int32_t m_bDsnOffered = 0;
    /// The mechanisms the last EHLO reply's AUTH lines listed, separated by blanks.
    std::string m_AuthMechanisms;
    /// The last EHLO reply listed PIPELINING (RFC 2920): the commands of a mail
    /// transaction go out without waiting for each reply.
    int32_t m_bPipeliningOffered = 0;
    /// The last EHLO reply listed SMTPUTF8 (RFC 6531): addresses may hold UTF-8.
    int32_t m_bSmtpUtf8Offered = 0;
    /// The last greeting was EHLO (not HELO).
    int32_t m_bExtendedGreeting = 0;
    /// Set by a send of several messages (Smtp::SendMails) for the length of one
    /// message: called just before that message's "." goes out; it puts the next
    /// message's settings in place and returns true when the next message may
    /// have its envelope sent behind the "." (RFC 2920 section 3.1), in the same
    /// write. Empty: every message waits for the reply to the one before.
    std::function<bool()> m_NextMessage;
    /// Nonzero while the envelope of the next message (EnvelopeCommands) has been
    /// sent behind the last "." and its replies are still unread: the next
    /// OpenPipelinedTransaction reads them instead of sending the commands.
    int32_t m_bEnvelopeSent = 0;
    /// Encoded or converted chunk; scratch copy of a recipient; charset probe.
    std::array<char, kSmtpWorkBufferSize> m_szWorkBuf{};
    /// Pending parts, 0 to kSmtpMaxParts: m_sImageCount + m_sAttachCount.
    int16_t m_sPartNum = 0;
    int16_t m_sImageCount = 0;
    int16_t m_sAttachCount = 0;

    // ---- Session (SmtpSession.cpp) ---------------------------------------------

    /// Connects to m_RemoteHost:m_sRemotePort and reads the server's greeting, which
    /// may span several "NNN-" lines and is judged by its last line.
    /// 0: connected (state Connected). 101 already connected (connection kept);
    /// 104 empty host or name not found; 105 port 0 or negative; 106 connection
    /// refused, failed or timed out (LastSockError -1); 107 no socket; 108 no
    /// greeting or a failure reply as greeting ("QUIT" sent, connection closed).
    int16_t Connect();
    /// Sends NOOP and reads its reply. 0 for any reply not starting with "-" (the
    /// code is not judged); 121 not connected; 112 not sent; 111 no reply; 161 a
    /// reply starting with "-".
    int16_t Noop();
    /// Sends QUIT, reads and judges its reply, then in every case frees the pending
    /// parts and closes the connection. 0; 121 not connected; 112 not sent; 111 no
    /// reply; 133 a failure reply.
    int16_t Quit();
    /// Closes the connection without sending anything, whatever the state; the
    /// pending parts are kept. Always 0.
    int16_t Disconnect();
    using Transport::IsConnected;

    /// The current session state, from m_bConnected and m_bGreeted.
    SmtpSessionState SessionState() const;
    /// Moves to `state`: the one place that sets m_bConnected and m_bGreeted.
    void EnterState(SmtpSessionState state);

    /// Sends `line` (zero-terminated) and then CR LF, unless the line is longer than
    /// two bytes and already ends in CR LF. 1 when everything was sent, 0 when a
    /// send failed (the transport has shown 112 with the socket error, or nothing
    /// after a send time-out).
    int32_t SendMsg(const char* line);
    /// As SendMsg for a line that carries a password or its Base64 form: the trace
    /// entry of the line shows "****" where `secret` says; the wire gets `line`
    /// unchanged.
    int32_t SendSecretMsg(const char* line, TraceSecret secret);
    /// Formats into m_szLineBuf (at most 1,023 bytes and the zero; longer output is
    /// cut) and sends the result with SendMsg. The reply held in m_szLineBuf is
    /// gone afterwards, so judge a reply before sending again. Values that come from
    /// the host or a server must pass IsCommandSafe first.
    int32_t SendFormatMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));

    /// Called for each line of a reply as it is read (the reply may be in
    /// several lines); the line has no CR LF.
    using ReplyLineObserver = std::function<void(const char* line)>;
    /// Reads one whole reply: lines whose fourth byte is "-" continue it, the first
    /// other line ends it. Every line is traced; `observer`, when given, sees each
    /// one. Returns the last line (in m_szLineBuf, until the next receive or
    /// formatted command), or null when a line could not be read (m_dwLastSockError
    /// says why: the socket error, -1 for a time-out or the end of the stream,
    /// 10040 for a reply longer than kMaxReplyLines or kMaxReplyBytes, or a line
    /// longer than 1 MiB).
    char* ReceiveReply(const ReplyLineObserver& observer = {});
    /// The most lines, and the most bytes on the wire, one reply may take.
    static constexpr std::size_t kMaxReplyLines = 1000;
    static constexpr std::size_t kMaxReplyBytes = std::size_t{1024} * 1024;
    /// True for every refusal: a reply code of 400 to 599 (RFC 5321 section 4.2).
    /// The transaction, greeting and QUIT steps judge their replies with this.
    static bool IsFailureReply(const char* reply);
    /// The message shown for a refusal: the reply code when the message table has
    /// an entry for it (ErrorCheck's codes), else the general one of its kind: 421
    /// for 42z, 451 for other 4yz, 500 for 50z, 550 for 55z, 554 for other 5yz.
    static int32_t MessageNumberOfReply(const char* reply);
    /// 1 when `reply` holds one of the codes the message table has a text for:
    /// 421, 450-452, 500-504 and 550-554 (530, 535 and 0 are not). The code is read
    /// the way atoi reads it. Stores and shows nothing. (Refusals are judged with
    /// IsFailureReply.)
    static int32_t ErrorCheck(const char* reply);
    /// The reply code at the start of `reply`, read as atoi reads it (leading
    /// white space, an optional sign, digits); 0 when there is none. Numbers
    /// beyond 100000 read as 100000 (atoi's overflow is undefined).
    static int32_t ReplyCode(const char* reply);
    /// False when `value` holds CR, LF or a zero byte: such a value must never go
    /// into a command line or a header line.
    static bool IsCommandSafe(const CString& value);
    /// Shows and returns 200 when a host value was too long for engine text
    /// (m_OversizedValues), else 0: nothing of such a value is ever sent.
    int16_t RefuseOversizedValues();
    /// The UTF-8 path that opens the file the engine names `name`: `hostName` (the
    /// host's own form) when it converts to exactly `name`, so that a character
    /// CP932 cannot hold never turns the path into another one ("caf?.txt"); else
    /// `name` converted from CP932. "?" stays only in the texts sent.
    static std::string FileSystemPath(const CString& name, std::string_view hostName);

    // ---- Messages and trace (SmtpMessages.cpp) -----------------------------------

    /// Shows message `MessageID` with `ErrorCode` for its "%d", or with `pMsg` for
    /// its "%s" when pMsg is not null, when m_ShowErrorMessage is nonzero.
    /// `MsgBoxIcon` is the message-box style (every caller passes 48).
    void ErrorMessage(int32_t MessageID, int32_t ErrorCode, int32_t MsgBoxIcon = kIconExclamation,
                      const char* pMsg = nullptr);
    /// Appends one entry to m_TraceFileName when m_TraceOption is 1 or 2.
    void TraceOut(std::string_view text);
    /// The exclamation-mark message-box style every engine message uses.
    static constexpr int32_t kIconExclamation = 48;

    // ---- Part store (SmtpPartStore.cpp) ------------------------------------------

    /// Empties one slot: no header block, no data, data length and size 0, kind 0.
    /// Counts untouched.
    void ClearPartSlot(int slot);
    /// Frees every pending part, sets the three counts to 0 and clears m_bMime (the
    /// release that Quit and CancelAllMessage share).
    void ReleaseAllParts();

    // ---- Header composition ------------------------------------------------------
    // MakeHeaderToAdd, MakeExtHeaderToAdd, MakeRecipientList (SmtpHeader.cpp).
    // Composed blocks are line lists (smtp/SmtpLineList.h). Each value chooses its
    // charset whole (CharsetOfText): ISO-2022-JP values are converted to CP932 and
    // their Japanese text (any byte IsKanjiString_SJIS finds) written as folded
    // ISO-2022-JP encoded words, UTF-8 values as folded UTF-8 words; either sets
    // m_bMime.

    /// The standard header lines: Message-Id (m_bIncludeMessageId), Date
    /// (m_bIncludeDate, with the zone offset and its minutes), To, Cc, Subject when
    /// set, and From (AddFromLines; the address alone without m_FromName). Bcc is
    /// never written.
    CString MakeHeaderToAdd();
    /// The lines of m_Header (split at CR LF, CR or LF): "name: value", the value
    /// being the text after the colon minus its first character. Empty lines and
    /// lines without a colon are dropped; lines starting with a blank or TAB are
    /// continuation lines and kept as they are.
    CString MakeExtHeaderToAdd();
    /// The bare envelope addresses of m_To, m_Cc and m_Bcc in that order, as a line
    /// list (duplicates kept; no limit of length or count).
    CString MakeRecipientList();
    /// The same addresses as strings.
    std::vector<std::string> RecipientAddresses() const;
    /// The charset the UTF-8 `text` goes out in under m_OutgoingCharset.
    TextCharset CharsetOfText(std::string_view text) const;
    /// m_OutgoingCharset as its enumeration.
    OutgoingCharsetValues Setting() const {
        return static_cast<OutgoingCharsetValues>(m_OutgoingCharset);
    }
    /// Appends `value` to the line `lines` is building: as it stands, or, when it
    /// holds non-ASCII text, as the folded encoded words (ISO-2022-JP or UTF-8) for a line opened
    /// by `tag` (m_bMime is then set).
    void AppendHeaderValue(LineListBuilder& lines, std::string_view value, const char* tag);
    /// Appends the comma-joined address list `list` (To or Cc) to the line `lines`
    /// is building, folded between addresses; a Japanese display name becomes
    /// encoded words (m_bMime is then set).
    void AppendAddressList(LineListBuilder& lines, std::string_view list, const char* tag);
    /// One whole header line: `tag`, then `value` as AppendHeaderValue writes it.
    void AddHeaderLine(LineListBuilder& lines, const char* tag, std::string_view value);
    /// One whole To or Cc line: `tag`, then `list` as AppendAddressList writes it.
    void AddAddressListLine(LineListBuilder& lines, const char* tag, std::string_view list);
    /// The From line: "From: " and the encoded name, then " <From>" on a
    /// continuation line; or one line "From: name <From>", a name holding specials
    /// quoted unless it is exactly one quoted string; "From: address" when
    /// m_FromName is empty.
    void AddFromLines(LineListBuilder& lines);

    // ---- MIME composition --------------------------------------------------------
    // MakeMimeHeaderToAdd, MakeMimeMultiPartMessage, GenerateBoundary, ...
    // (SmtpMime.cpp).

    /// "Mime-Version: 1.0", the Content-Type of the message and
    /// "Content-Transfer-Encoding: 7bit". With parts pending the type is
    /// multipart/mixed (multipart/related for an HTML body with inline images only)
    /// with a fresh boundary, and m_Boundary becomes "--" and that boundary;
    /// otherwise text/plain or text/html with the body's charset. Empty when the
    /// body file cannot be read (the failure has been shown; BodyReadStatus() says
    /// which number).
    CString MakeMimeHeaderToAdd();
    /// The header of the body part inside a multipart. For an HTML body with
    /// attachments the first entry opens the inner multipart/related (boundary plus
    /// "_html"). bEncodeFlag becomes 1 for an ISO-2022-JP body, 0 for US-ASCII.
    /// Empty when the body file cannot be read.
    CString MakeMimeHeaderofTopMemo(int32_t& bEncodeFlag);
    /// The inner MIME header of a split message: Mime-Version and a multipart
    /// Content-Type with a fresh boundary (m_Boundary set), no transfer encoding.
    CString MakeMimeMultiPartMessage();
    /// "Multipart" and the fields of the local time's ctime text, the day after
    /// "__", the others after "_", then "-1": Multipart_Tue_Mar__5_14:03:09_2024-1.
    CString GenerateBoundary();
    /// 1 and the text after the last "." of fileName when no "\" or "/" follows
    /// it; else 0.
    int32_t GetFileNameExtension(const char* fileName, CString& out);
    /// 1 and the file name as a name parameter: the text after the last "\" or "/"
    /// (or, with neither, after the last ":"), in double quotes with \ and the
    /// double quote escaped; a Japanese name as quoted encoded words labelled
    /// iso-2022-jp (m_FileNameEncoding 1; folded with a zero byte and a blank, each
    /// word sized for a line that starts with ' filename="') or quoted raw
    /// ISO-2022-JP (0); a name that goes out as UTF-8 as quoted UTF-8 words,
    /// whatever m_FileNameEncoding says. 0 when the name has no separator at all.
    int32_t GetFileNameWithDQ(const char* fileName, CString& out);
    /// The RFC 2231 form of a Japanese file name (m_FileNameEncoding 1) or of one
    /// that goes out as UTF-8 for the parameter `attribute`: its lines
    /// (Rfc2231ParameterLines, Rfc2231Utf8ParameterLines), each after a zero byte,
    /// to follow the quoted form; empty for any other name.
    std::string FileNameExtendedParameter(const char* fileName, std::string_view attribute);
    /// 1 and the content type the system's table gives for the extension (at most
    /// 127 bytes); 0 when it has none.
    int32_t GetCTypeFromRegistry(const char* extension, CString& out);
    /// "ISO-2022-JP" when `text` holds Japanese text, else "US-ASCII".
    static const char* CharsetOf(std::string_view text);
    /// CharsetOf a text that holds Japanese text (`kanji`) or not.
    static const char* CharsetFor(bool kanji);
    /// The delimiter of the inline images of an HTML body: m_Boundary, and "_html"
    /// when attachments are pending too (the images then have a multipart/related
    /// of their own inside the outer multipart).
    CString InlineImageDelimiter() const;

    // ---- Message transaction -----------------------------------------------------
    // SendMessage, SendOneMessage, WriteBody, WriteContents, GetNotifyString,
    // GetNotifyTypeString (SmtpTransaction.cpp); the DATA writer (SmtpDataLines.cpp);
    // the body source and CheckIfBodyContainsKanji (SmtpBodySource.cpp).

    /// Sends the message composed from the settings. Checks, before anything is
    /// sent: 121 not connected; 171 no domain; 172 no sender; 174, 175, 176 a
    /// domain, sender or recipient holding CR, LF or a zero byte (or too long for
    /// its command line), 175 / 176 a sender or a recipient's bare address holding
    /// a blank, a TAB, "<" or ">"; 193 the same in EnvelopeID, Subject, FromName (or
    /// ContentDescription with parts pending); body file: 152 no name or no such
    /// file, 151 not readable, 155 other errors. Then the body is read once and
    /// SendOneMessage runs.
    int16_t SendMessage();
    /// One whole transaction (see SmtpTransaction.cpp for the statuses).
    int16_t SendOneMessage();
    /// Writes the message header inside DATA: the standard lines, the Header
    /// property's lines, the MIME header when the message needs one (an HTML body,
    /// Japanese text, parts), and the empty line that ends the header. 0, or 112
    /// or the body file status after the abort sequence.
    int16_t WriteMessageHeader();
    /// Opens the body part of a multipart message: the boundary and the body
    /// part's header when there is a body, then the empty line. bEncodeFlag as
    /// MakeMimeHeaderofTopMemo sets it. 0, or 112 or the body file status after
    /// the abort sequence.
    int16_t OpenBodyPart(int32_t& bEncodeFlag);
    /// Writes the body lines inside DATA: cut at 998 bytes (never inside a
    /// Shift-JIS character), converted to ISO-2022-JP when bEncodeFlag is nonzero;
    /// a body that goes out as UTF-8 in Base64 or quoted-printable lines instead.
    /// 0, or 112 after the abort sequence.
    int16_t WriteBody(int32_t& bEncodeFlag);
    /// Writes pending part `slot`: the delimiter line, its header block, an empty
    /// line, its data. 0, or 112 after the abort sequence.
    int16_t WriteContents(const char* delimiter, int slot);
    /// NOTIFY text: "SUCCESS", "FAILURE", "SUCCESS,FAILURE"; "NEVER" otherwise.
    const char* GetNotifyString() const;
    /// RET text: "HDRS" for m_NotifyType 0, else "FULL".
    const char* GetNotifyTypeString() const;
    /// Sets m_bMime when the body holds a CP932 lead byte or goes out as UTF-8. 0,
    /// or 152, 151, 155
    /// (shown, m_dwLastOSError set) when the body file cannot be opened.
    int16_t CheckIfBodyContainsKanji();

    /// Refuses settings that would change a command or inject header lines (the
    /// 174/175/176/193 checks of SendMessage). 0 or the status, shown.
    int16_t CheckSendArguments();
    /// The status CheckSendArguments would return, nothing shown.
    int16_t SendArgumentsStatus() const;
    /// True when a message composed from the present settings passes every check
    /// of SendMessage before its envelope, nothing shown, and goes whole (not as
    /// message/partial fragments), so that its envelope may be sent ahead.
    bool EnvelopeMayGoAhead() const;
    /// The greeting exchange when it is still due (GreetServer), then MAIL FROM, one
    /// RCPT TO per recipient, DATA answered by 354: steps shared by whole and split
    /// messages; pipelined (OpenPipelinedTransaction) where EHLO offered it. 0, or
    /// the greeting statuses, 112, 111, 175, 176, 177 (RSET sent after a refusal).
    int16_t OpenMailTransaction();
    /// "MAIL FROM:<From>", with SMTPUTF8 when NeedsSmtpUtf8() (RFC 6531), and RET
    /// and ENVID when SendsDsnParameters().
    std::string MailFromCommand() const;
    /// True when the sender or a recipient's bare address holds a non-ASCII byte.
    bool NeedsSmtpUtf8() const;
    /// After the greeting: a message with a non-ASCII address goes only to a
    /// server whose EHLO offered SMTPUTF8; a session greeted with HELO greets
    /// again with EHLO to learn it. 0; 621 (shown) when it is not offered; the
    /// greeting's statuses.
    int16_t CheckSmtpUtf8();
    /// "RCPT TO:<address>", with NOTIFY when SendsDsnParameters().
    std::string RcptToCommand(const std::string& address) const;
    /// Judge the replies of MAIL FROM, RCPT TO (for `address`) and DATA: 0 when
    /// accepted; else the refusal shown (MAIL FROM and RCPT TO: the code's message or
    /// the general one of its kind, 181 with the address for a 550 recipient; DATA:
    /// 177 with the code for anything but 354) and 175, 176 or 177 returned. No RSET.
    int16_t JudgeMailFromReply(const char* reply);
    int16_t JudgeRcptToReply(const char* reply, const std::string& address);
    int16_t JudgeDataReply(const char* reply);
    /// DATA and its 354. 0, or 112, 111, 177 (RSET sent after a refusal).
    int16_t OpenMailData();
    /// OpenMailTransaction for a server that offered PIPELINING (RFC 2920): MAIL
    /// FROM, every RCPT TO and, for a single recipient, DATA in one write, then
    /// every reply read in order. The same statuses and messages as one command at
    /// a time: the first refusal is shown and returned, RSET follows it.
    int16_t OpenPipelinedTransaction();
    /// The envelope of a pipelined transaction: MAIL FROM, one RCPT TO per
    /// recipient and, for a single recipient only, DATA.
    std::vector<std::string> EnvelopeCommands() const;
    /// The next message's envelope to send behind this message's ".", or none:
    /// m_NextMessage asked, and EnvelopeMayGoAhead.
    std::vector<std::string> EnvelopeToSendAhead();
    /// The reply to ".": 0 for a 2xx reply; 111; 177 shown with the code, then the
    /// abort sequence, or, with the next envelope already sent, nothing more (the
    /// reply ended this transaction and the next one has begun).
    int16_t JudgeFinalReply();
    /// Sends `commands`, each with CR LF, without waiting for replies: one write
    /// while neither tracing nor pumping, else one traced line each. 1, or 0 when
    /// a send failed.
    int32_t SendCommandGroup(const std::vector<std::string>& commands);
    /// After a pipelined refusal (`refused`) that DATA's 354 followed: "." and one
    /// reply, then RSET, when no recipient (`accepted`) was taken; else the
    /// connection is closed so that nothing is delivered. Returns `refused`.
    int16_t EndRefusedMailData(int16_t refused, size_t accepted);
    /// The abort sequence: "." and one reply, "RSET" and one reply; a send that
    /// fails there adds no second message. Content still buffered is dropped.
    void AbortTransaction();
    /// AbortTransaction, then `status` (to return from a failed step inside DATA);
    /// for 112, a write that failed inside DATA, AbandonMailData instead.
    int16_t AbortTransactionWith(int16_t status);
    /// After a write inside DATA failed or timed out (or a part's file failed while
    /// it was sent): sends nothing more (a "." would end the cut message for the
    /// server to deliver), closes the connection so that the server discards the
    /// incomplete message, and returns `status` (112 by default). The session is
    /// Closed (the host connects again); pending parts stay pending.
    int16_t AbandonMailData(int16_t status = 112);
    /// Sends "." and judges the reply: 0 for a 2xx reply; 112 (AbandonMailData);
    /// 111; 177 (shown with
    /// the code, then the abort sequence) for any other reply.
    int16_t FinishMailData();
    /// The size estimate of partial sending: the ISO-2022-JP length of the body (a
    /// file measured in chunks of 4095 bytes cut on whole characters) plus
    /// m_lPartSize of every pending part. 0, or the body file status.
    int16_t EstimateMessageSize(int32_t& estimate);
    /// The pending parts after the body: the inline images of an HTML body under
    /// their delimiter and its closing line, every attachment under m_Boundary, and
    /// the closing delimiter. 0, or 112 after the abort sequence.
    int16_t WritePendingParts();
    /// "RSET" and one reply, after a refused command; a send that fails there adds
    /// no second message.
    void ResetTransaction();
    /// True when m_DeliveryStatusNotify asks for DSN (1 to 3; other values ask for
    /// nothing).
    bool DsnRequested() const;
    /// DsnRequested() and the server's EHLO reply listed DSN (m_bDsnOffered).
    bool SendsDsnParameters() const;

    /// Writes one line inside DATA, dot-stuffed: a "." at the start of the line, and
    /// after every line end inside it, is doubled; CR LF, lone CR and lone LF inside
    /// the line all go out as CR LF, and CR LF is added unless the line ends with a
    /// line end. While neither tracing nor pumping, lines are gathered and sent in
    /// large blocks (FlushMailData); otherwise each goes out with SendMsg. 1 when
    /// sent or gathered, 0 when a send failed.
    int32_t WriteDataLine(std::string_view line);
    /// WriteDataLine for a line known to hold no CR or LF (a body piece), without
    /// looking for line ends.
    int32_t WriteDataPiece(std::string_view piece);
    /// WriteDataLine for every line of a line list (up to its empty line); 1, or 0
    /// when a send failed.
    int32_t WriteDataLineList(const char* list);
    /// Sends the gathered DATA lines; 1, or 0 when the send failed.
    int32_t FlushMailData();
    /// Sends `text` and CR LF as SendMsg does (the same two trace entries), but in
    /// one write unless PumpMessage is on, so that a command never waits for the
    /// acknowledgement of its own first half. 1 when sent, 0 when the send failed.
    int32_t SendCommandLine(std::string_view text);
    /// SendCommandLine for a line that carries a password or its Base64 form: the
    /// trace entry shows "****" where `secret` says, as SendSecretMsg traces it.
    int32_t SendSecretCommandLine(std::string_view text, TraceSecret secret);
    /// Sends `command` (with SendSecretCommandLine when `secret` is given, else
    /// SendCommandLine) and reads its whole reply into `reply`. 0; 112 when the
    /// command cannot be sent (no reply is awaited); 111 when no reply arrives.
    /// Nothing is shown here: the caller judges and reports.
    int16_t ExchangeCommand(std::string_view command, const char*& reply,
                            std::optional<TraceSecret> secret = std::nullopt);

    /// The body of the message being sent, read when first asked for: m_DocInput,
    /// or the whole file m_DocInFileName (zero bytes dropped; valid UTF-8 is
    /// UTF-8, other bytes Shift-JIS), in the form PrepareHostText gives for the
    /// charset it goes out in (m_BodyTextCharset): CP932 for ISO-2022-JP,
    /// canonical UTF-8 for UTF-8. During SendMessage the text is read once and
    /// kept; otherwise each call reads it anew. 0, or 152,
    /// 151, 155 (shown, m_dwLastOSError set).
    int16_t ReadBodyText(std::string_view& text);
    /// The status of the last failed body read (0 after a success).
    int16_t BodyReadStatus() const { return m_sBodyReadStatus; }
    /// True when a body is set: m_DocInType nonzero or m_DocInput non-empty.
    bool HasBody() const;

    /// DATA lines gathered for one send.
    std::string m_DataOut;
    /// The body file text read for the transaction under way (m_bKeepBodyText).
    std::string m_BodyFileText;
    /// Nonzero while SendMessage runs: ReadBodyText keeps the file text.
    int32_t m_bKeepBodyText = 0;
    /// Nonzero: m_BodyFileText holds the body file.
    int32_t m_bBodyTextRead = 0;
    /// Nonzero while SendMessage sends a whole message from the body file as a
    /// stream: m_BodyFile is open from before MAIL FROM to the end of the call,
    /// m_BodyFileLength is its length then and m_BodyScan what a pass over it
    /// found; the text is read, converted and cut again while it is sent, never
    /// held whole.
    int32_t m_bBodyStreamed = 0;
    Platform::File m_BodyFile;
    uint64_t m_BodyFileLength = 0;
    TextFileScan m_BodyScan;
    /// Opens the body file for streaming and scans it (ScanTextFile); a file that
    /// tells no size is left to ReadBodyText (m_bBodyStreamed stays 0). 0, or
    /// 152, 151, 155 shown as ReadBodyText shows them (m_dwLastOSError after a
    /// failed open).
    int16_t OpenBodyStream();
    /// Records `status` as the body read's failure and shows it: `status`.
    int16_t FailBodyRead(int16_t status, int error);
    /// Opens m_DocInFileName (the host's own path where it has one) into `file`,
    /// with that path in `path`. 0, or 152 / 151 / 155 through FailBodyRead
    /// (m_dwLastOSError after a failed open).
    int16_t OpenBodyFile(Platform::File& file, std::string& path);
    /// The ISO-2022-JP length of the streamed body as EstimateMessageSize counts
    /// it: added to `total`. 0, or 155 shown when the file fails.
    int16_t StreamedBodyLengthOfJis(int64_t& total);
    /// The charset label of the body (CharsetOf, or "UTF-8"): from the scan while
    /// streaming, else from the text read. 0, or the body file's status.
    int16_t BodyCharset(const char*& charset);
    /// The transfer encoding of the body once read or scanned: "7bit" for ASCII
    /// and ISO-2022-JP, "base64" or "quoted-printable" (m_ContentTransferEncoding)
    /// for UTF-8.
    const char* BodyTransferEncoding() const;
    /// True when the body read or scanned goes out as UTF-8.
    bool BodySendsUtf8() const;
    /// The length of the encoded lines of a body sent as UTF-8 (`body`, the text
    /// read, unless it is streamed), added to `total`. 0, or 155 shown.
    int16_t BodyLengthOfUtf8(std::string_view body, int64_t& total);
    /// The charset the body text read by ReadBodyText goes out in.
    TextCharset m_BodyTextCharset = TextCharset::kAscii;
    int16_t m_sBodyReadStatus = 0;

    // ---- Attachments -------------------------------------------------------------
    // SendMultiMessage, AttachImage, CancelMultiMessage, CancelAllMessage (which
    // calls ReleaseAllParts) and the composition and encoding of a part
    // (SmtpParts.cpp); writing a part's data inside DATA (SmtpPartWriter.cpp).

    /// Adds an attachment part, composed and encoded at once: from the file
    /// m_DocInFileName (m_DocInType 1) or the text m_DocInput (0). `ContType`, when
    /// given, replaces m_ContentType; `ContEncode` "base64" or "quoted-printable"
    /// (exact, case-sensitive) sets m_ContentTransferEncoding; both stay for later
    /// parts. `pPartNumber` receives the new part's number (1-based).
    /// 0; 121 not connected; 191 100 parts pending; 193 a content type, description
    /// or file name holding CR, LF or a zero byte; 153 m_DocInput empty; 152 no file
    /// name or no such file; 151 the file may not be read; 155 another file error;
    /// 200 no memory, a part too large for the store (2 GiB), or a host value too
    /// long for engine text (RefuseOversizedValues). After a failure the store is
    /// as it was.
    int16_t SendMultiMessage(int16_t& pPartNumber, const CString* ContType,
                             const CString* ContEncode);
    /// Adds an inline image part from `FileName`, with "Content-ID: <ContentID>"
    /// when the id is non-empty. 0; 121; 191; 193 a content id holding CR, LF, a
    /// zero byte, "<" or ">" (or a content type or file name holding a line break);
    /// 152; 151; 155; 200, as SendMultiMessage.
    int16_t AttachImage(const CString& FileName, const CString& ContentID,
                        std::string_view hostFileName = {});
    /// Removes part `partNumber` (1-based); later parts move down one number.
    /// 0; 121 not connected; 192 no such part.
    int16_t CancelMultiMessage(int16_t partNumber);
    /// Removes every pending part and clears m_bMime. 0; 121 not connected.
    int16_t CancelAllMessage();
    /// Writes the data lines of pending part `slot` inside DATA (each dot-stuffed
    /// by WriteDataLine). 0; 112 when a send failed (nothing more is sent); 155
    /// when the part's file could not be read to the length it had when added
    /// (shown, FailPartRead).
    int16_t WritePartData(int slot);
    /// A part's file failed while its data was being sent: shows 155 with
    /// `error`, keeps it in m_dwLastOSError, and, inside DATA, closes the
    /// connection without a "." so that no cut message is delivered
    /// (AbandonMailData). Returns 155.
    int16_t FailPartRead(int error);
    /// Bytes of m_pPartData of each pending part: its lines, each followed by a
    /// zero byte (an empty line is a lone zero byte, so the length, not an empty
    /// entry, ends the data).
    std::array<size_t, kSmtpMaxParts> m_PartDataLength{};

    // ---- Partial sending ---------------------------------------------------------
    // SendPartialMessage, SendPartialMessageHeader, MakePartialHeaderToAdd,
    // MakeMimePartialHeaderToAdd, GenerateMsgPartialID, WriteContentsForPartial
    // (SmtpPartial.cpp).

    /// Content bytes (without CR LF) after which a split message moves on to its
    /// next fragment; a size estimate above it splits the message.
    static constexpr int32_t kPartialThreshold = 48032;
    /// Sends the message as message/partial fragments (RFC 2046), each its own
    /// transaction. `total` is lTotalBodyLen / 48032 + 1, or fewer when the content
    /// splits into fewer fragments, so that every fragment announced is sent.
    /// Fragment 1 opens with the enclosed message's header (MakeEnclosedHeader). 0 (the parts are
    /// released); the statuses of SendOneMessage per fragment.
    int16_t SendPartialMessage(int32_t lTotalBodyLen);
    /// Opens fragment `number` of `total`: the greeting when due, MAIL FROM, RCPT
    /// TO, DATA, the fragment header and its empty line. 0, leaving DATA open; 112
    /// (after the abort sequence for a header line), 111, 174, 175, 176, 177, 194.
    int16_t SendPartialMessageHeader(int32_t number, int32_t total);
    /// The fragment's header lines: "To: " (even when m_To is empty), Cc, Subject
    /// with " [number/total]" ("Subject: [number/total]" without a subject), From
    /// (AddFromLines). No Message-Id and no Date.
    CString MakePartialHeaderToAdd(int32_t number, int32_t total);
    /// The header of the enclosed message that fragment 1 opens with: Message-Id
    /// (m_bIncludeMessageId) and Subject (without the fragment suffix), then the
    /// lines of `mimeHeader`. A reader that joins the fragments by RFC 2046
    /// section 5.2.2.1 takes Subject, Message-ID and the Content-* fields from
    /// here, and the other fields (From, To) from fragment 1's own header.
    CString MakeEnclosedHeader(const CString& mimeHeader);
    /// "Mime-Version: 1.0", "Content-Type: message/partial; number=n; total=t;" and
    /// a continuation line with m_PartialId.
    CString MakeMimePartialHeaderToAdd(int32_t number, int32_t total);
    /// id="MessagePartial<yymmddhhmmss>@<m_DomainAddress>" from the local time.
    CString GenerateMsgPartialID();
    /// Writes pending part `slot` under `delimiter` into the split message,
    /// counting its lines into `sent` and moving on to fragment `number` + 1 after a
    /// data line that brings `sent` to 48032 or more, while `number` is below
    /// `total`. 0, or the status of the failed send or fragment switch.
    int16_t WriteContentsForPartial(const char* delimiter, int slot, int32_t& sent, int32_t& number,
                                    int32_t total);

    // ---- Greeting and authentication ---------------------------------------------
    // DetermineHeloCommand, PerformSmtpAuth (SmtpAuth.cpp). The exchange reads its
    // reply with ReceiveReply (each line seen by an observer for the AUTH test) and
    // ends with EnterState(SmtpSessionState::Greeted).

    /// True when the user name is set, and the password or the access token: EHLO
    /// is used and AUTH may follow.
    bool HasCredentials() const;
    /// "EHLO %s" when DSN is asked for (any nonzero m_DeliveryStatusNotify),
    /// HasCredentials() or the session went through STARTTLS, else "HELO %s".
    const char* DetermineHeloCommand() const;
    /// The greeting exchange, run while m_bGreeted is clear: EHLO/HELO with
    /// m_DomainAddress, the whole reply ("AUTH" in any line, case-sensitive, with
    /// credentials set: m_bAuthOffered; the mechanisms of "AUTH" keyword lines in
    /// m_AuthMechanisms), authentication when offered. 0 (Greeted); 112 not sent;
    /// 111 no reply; 174 a failure reply (shown by its code, RSET); the status of
    /// PerformSmtpAuth.
    int16_t GreetServer();
    /// The mechanism m_SmtpAuthType asks for, or the strongest offered for 8; when
    /// there is none, `refusal` says why: 0 (no authentication asked for), 611 not
    /// offered, 612 it would reveal its secret without TLS, 194 its secret not set.
    std::optional<Sasl::Mechanism> ChooseSmtpAuthMechanism(int16_t& refusal) const;
    /// Runs the exchange of ChooseSmtpAuthMechanism's mechanism (nothing is sent
    /// when it refuses). 0 on 235; 194 when a reply is not the 334 or 235 required
    /// (nothing shown, no RSET); 611, 612 (nothing sent); 613 a SCRAM server that
    /// did not prove itself; 614 the server refused the token (its error JSON in
    /// m_LastErrorText); 111 when a reply is missing; 112 when a line cannot be
    /// sent. Secrets are masked in the trace ("AUTH PLAIN ****", answer lines
    /// "****" but LOGIN's user name).
    int16_t PerformSmtpAuth();

    // ---- TLS (SmtpTls.cpp) ---------------------------------------------------------

    // m_Security, m_TlsCAFile, m_bTlsNoVerify and m_tls are EngineTls's.

    /// Why the last TLS step failed: OpenSSL's reason or the server's refusal.
    CString m_LastErrorText;

    /// Under TLS on connect, the handshake right after the connection is made.
    /// 0 (nothing to do, or TLS is on); 601, 602, 603 after closing the connection.
    int16_t SecureBeforeGreeting();
    /// Under STARTTLS required, after the greeting: EHLO, STARTTLS offered and
    /// accepted with 220, no byte after that reply, the handshake. 0; 171, 174,
    /// 111, 112, 601-606, or the refusal's reply code, after closing the connection.
    int16_t SecureAfterGreeting();

  private:
    // TransportSink: the transport's trace entries and failure messages.
    void TraceTransport(std::string_view text) override;
    void ShowTransportMessage(int16_t number, int32_t argument) override;

    /// Shows 112 for a send that failed, unless the transport has shown it already
    /// (it does for a socket error, not for a send time-out).
    void ReportSendFailure();
    /// The greeting could not be read or was refused: 108, "QUIT", close.
    int16_t RefuseGreeting();
    /// True while DATA lines are gathered into m_DataOut: neither traced nor pumped.
    bool GathersDataLines() const;
    /// Sends `text` and CR LF in one write, traced as an entry for `text` and one
    /// for the CR LF. 1 when sent, 0 when the send failed.
    int32_t SendInOneWrite(std::string_view text);
    /// STARTTLS after EHLO (SecureAfterGreeting without the domain checks).
    int16_t NegotiateStartTls();
    /// The handshake over the connection, its failure mapped to 601-603 / 606.
    int16_t HandshakeTls();
    /// A TLS step failed (its message shown): keeps `reason` in m_LastErrorText,
    /// sends QUIT when `sayQuit` (a plain session that is still sound), closes the
    /// connection, and returns `status`.
    int16_t AbandonSecureConnect(int16_t status, std::string_view reason, bool sayQuit);

    /// The secret to mask in the next trace entry (SendSecretMsg).
    PendingTraceSecret m_traceSecret;
    /// Transport messages shown since the counter was last reset.
    int32_t m_nTransportMessages = 0;
    /// Nonzero: the transport's failure messages are not shown (a failure that has
    /// already been reported).
    int32_t m_bTransportQuiet = 0;
};

/// What a public Smtp method returns when memory cannot be had anywhere inside
/// it: 200 (shown), the connection closed. `core` may be null (a disposed
/// component).
int16_t SmtpAfterNoMemory(SmtpCore* core) noexcept;

}  // namespace Korvel
