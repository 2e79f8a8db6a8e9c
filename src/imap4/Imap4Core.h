// Imap4Core: the IMAP4rev1 engine (RFC 3501) behind one Imap4 component. It holds
// every setting the component mirrors into it, the connection (the shared
// transport's IMAP profile), the collections that server responses fill, and the
// one command exchange, SendCommand, on which every operation is built.
//
// Files:
//   Imap4Engine.cpp        construction, messages, trace, tags, SendCommand, the
//                          literal-aware response reader, the handlers' dispatch
//   Imap4Command.cpp       command building: atoms, quoted strings, literals
//   Imap4Session.cpp       Connect, LogIn, Authenticate, Noop, LogOut
//   Imap4Tls.cpp           STARTTLS and TLS on connect
//   Imap4Text.cpp          ParseMailCount, GetSizeFromResponse, the text helpers
//   Imap4Mailbox.cpp       the mailbox operations and their handlers
//   Imap4Utf7.cpp          modified UTF-7 mailbox names, DecodeText
//   Imap4MessageRoutes.cpp the routes of the message methods' modes
//   Imap4SessionState.cpp  capabilities, EXISTS, UIDVALIDITY, UIDNEXT and the
//                          expunges, from every response (m_session)
//   Imap4FetchData.cpp     the data items of a FETCH response in every form
//   Imap4Move.cpp          MOVE and its UIDPLUS fallback (RFC 6851, RFC 4315)
//   Imap4Idle.cpp          IDLE (RFC 2177) and its NOOP polling fallback
//   Imap4Sync.cpp          CONDSTORE (RFC 7162), the extended STATUS, LIST
//                          with its attributes (RFC 6154 special use)
//   Imap4.cpp              the Imap4 component (include/korvel/Imap4.h)
//
// Rules every operation keeps:
// - It sets m_nResponseMode before its command and sets it back to 0 when it ends,
//   on success and on failure; a failure is shown once with Err (no number) and
//   returned (Imap4Status.h lists the numbers).
// - Tags are "tk%d" of m_nTagCounter after incrementing it: the first command of
//   an engine is "tk2"; the counter never resets (not by LogOut, not by Connect).
//   A command refused before sending uses no tag.
// - Host values reach the wire only through Imap4Command (AString, ListPattern,
//   Literal): CR, LF and NUL are refused with 2011 before anything is sent; values
//   that are not atoms go as quoted strings or literals.
// - Responses are read whole by ReadResponse (lines and literals). SendCommand
//   lets m_session observe every untagged response and every completion, then
//   hands each one to the route of the current mode; after a handler failure or
//   2014 it reads and discards the rest of the response up to the tagged
//   completion, so the next command never reads stale lines.
// - Handlers are members `int16_t Handler(const Imap4Response&)` registered for a
//   mode with SetRoute (see RouteMailboxResponses and RouteMessageResponses).
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CString.h"
#include "foundation/Trace.h"
#include "foundation/received/ReceivedFiles.h"
#include "foundation/transport/TlsStream.h"
#include "foundation/transport/Transport.h"
#include "imap4/Imap4Command.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4Merge.h"
#include "imap4/Imap4Response.h"
#include "imap4/Imap4SessionState.h"
#include "sasl/EngineAuth.h"
#include "sasl/Sasl.h"

namespace Korvel {

class Mail;
struct BodyPart;

/// The bytes of one received line the engine holds: 16,383 bytes of line with
/// its CR LF, and a NUL.
inline constexpr std::size_t kImapLineBufferSize = 16384;

/// How the untagged responses of the running command are handled
/// (m_nResponseMode). Any other value ignores them.
enum Imap4ResponseMode : int32_t {
    kModeNone = 0,               ///< no command running; LogIn, Noop, LogOut, CloseMailBox, ...
    kModeFetchHeader = 1,        ///< FetchMailHeader, header step of FetchMail(MsgNum, mail)
    kModeFetchBody = 2,          ///< FetchMailBody
    kModeListMail = 3,           ///< ListMail
    kModeListMailBox = 4,        ///< ListMailBox: "* LIST" lines
    kModeDeleteMail = 5,         ///< DeleteMail, the merge's deleting steps
    kModeExpunge = 6,            ///< Expunge, the merge's last step
    kModeStore = 7,              ///< Store
    kModeCapability = 8,         ///< Capablity: every response into m_Result
    kModeExamine = 9,            ///< ExamineMailBox: counts, then into m_Result
    kModeFetchRaw = 10,          ///< FetchMail(MsgNumSet, Attr): every response
    kModeCheck = 11,             ///< CheckMailBox: every response into m_Result
    kModeCopy = 12,              ///< Copy
    kModeListSubscribed = 13,    ///< ListSubscribed: "* LSUB" lines
    kModeAppend = 14,            ///< AppendToMailBox, the merge's APPEND
    kModeSearch = 15,            ///< Search
    kModeAuthenticate = 16,      ///< Authenticate
    kModeSelect = 17,            ///< SelectMailBox: counts, then into m_Result
    kModeFetchStructure = 18,    ///< FetchMailStructure, structure step of FetchMail
    kModeAttachmentHeader = 19,  ///< FetchMailAttachment, first step
    kModeAttachmentData = 20,    ///< FetchMailAttachment, second step
    kModeMergeContentType = 21,  ///< MergePartialMails steps 21 to 25
    kModeMergeHeader = 22,
    kModeMergeFirstBody = 23,
    kModeMergeWholeBody = 24,
    kModeMergePartNumber = 25,
    kModeUidLookup = 26,       ///< Move's "FETCH set (UID)"
    kModeChangedSince = 27,    ///< FetchChangedSince
    kModeListAttributes = 28,  ///< ListMailBoxAttributes: "* LIST" names and attributes
    kModeIdle = 29,            ///< Idle and its NOOP polling: the changes reported
    kModeNamespace = 32,       ///< Namespace: every response into m_Result
    kModeStatus = 33,          ///< Status: "* STATUS" lines
};
/// Modes 0 to kResponseModeCount - 1 can have a route.
inline constexpr std::size_t kResponseModeCount = 34;

class Imap4Core : public Imap4Transport,
                  public EngineTls,
                  public EngineAuth,
                  private TransportSink {
  public:
    Imap4Core();
    Imap4Core(const Imap4Core&) = delete;
    Imap4Core& operator=(const Imap4Core&) = delete;
    /// Closes a connection that is still open; nothing is sent.
    ~Imap4Core() override;

    // ---- Settings mirrored from the component ---------------------------------
    // m_sRemotePort (143), m_RemoteHost, m_bPumpMessage, m_lSendTimeOut,
    // m_lReceiveTimeOut, m_lConnectTimeOut are the transport's fields (Transport.h).

    /// User name and password for LOGIN.
    CString m_UserID;
    CString m_Password;
    /// Trace file path (UTF-8, as the host gave it).
    CString m_TraceFileName;
    /// Mailbox of SelectMailBox, ExamineMailBox and the merge's APPEND; emptied by
    /// a successful CloseMailBox.
    CString m_MailBoxName{"INBOX"};
    /// Entry format of ListMail.
    CString m_ListMailFormat;
    /// Attachment file name used when the part names none.
    CString m_DocOutFileName;
    /// Directory for attachment files.
    CString m_DocOutFilePath;
    /// The host's own DocOutFilePath and DocOutFileName, set with them: the paths
    /// that open files (ReceivedFiles::HostPath), so that bytes that are not
    /// well-formed UTF-8 (which the engine's copies hold as "?") never change a
    /// path.
    std::optional<std::string> m_DocOutFilePathHost;
    std::optional<std::string> m_DocOutFileNameHost;
    /// ListMail leaves out the Received lines.
    uint8_t m_bQuickList = 1;
    /// ListMail entries begin with their position.
    uint8_t m_bNumbering = 0;
    /// Status also updates the mailbox counts.
    uint8_t m_bSyncStatusResults = 0;
    /// Message operations name messages by UID ("UID FETCH", "UID STORE", ...).
    uint8_t m_bUseUid = 0;
    /// SELECT and EXAMINE ask for CONDSTORE when the server offers it.
    uint8_t m_bCondStore = 0;
    /// Milliseconds after which Idle ends its IDLE and issues a new one (servers
    /// may drop an IDLE after 30 minutes, RFC 2177).
    int32_t m_lIdleRenewInterval = kIdleRenewDefault;
    /// Milliseconds between the NOOPs of Idle where IDLE is not offered.
    int32_t m_lPollInterval = kPollIntervalDefault;
    static constexpr int32_t kIdleRenewDefault = 29 * 60 * 1000;
    static constexpr int32_t kPollIntervalDefault = 30 * 1000;
    /// Err shows a message box only when this is exactly 1.
    int32_t m_ShowErrorMessage = 1;
    /// 0 off, 1 trace to file, 2 trace to file with a time stamp.
    int32_t m_TraceOption = 0;
    /// 1: attachments go to files; any other value: into m_Result.
    int32_t m_DocOutType = 1;

    // ---- Results and state ------------------------------------------------------
    // m_dwLastSockError, m_bConnected, m_bSockInit, m_hSocket and m_szLineBuf (the
    // greeting, 16,384 bytes) are the transport's fields.

    /// The last BAD, NG or NO completion from the word on, CR LF included; kept
    /// across later successes.
    CString m_LastErrorText;
    /// Message text collected by FetchMailBody.
    CString m_BodyText;
    /// Result text of several operations; emptied or replaced by each of them.
    CString m_Result;
    /// C runtime error number of the last attachment file that could not be created.
    int32_t m_dwLastOSError = 0;
    /// Capabilities, the selected mailbox's EXISTS, UIDVALIDITY and UIDNEXT, and
    /// its expunges, from every response read (Imap4SessionState.h).
    Imap4SessionState m_session;
    /// UTF-8 path of the file the last successful FetchMailAttachment wrote.
    std::string m_savedFilePath;
    /// Counts of the last select or examine (or synchronised status).
    int32_t m_lNumOfMails = 0;
    int32_t m_lNumOfRecents = 0;
    int32_t m_lNumOfUnseen = 0;
    /// Entries collected in m_MailBoxList.
    int32_t m_lNumOfMailBoxes = 0;
    /// Imap4ResponseMode of the running command.
    int32_t m_nResponseMode = kModeNone;
    /// Number of the last tag used; starts at 1, only grows.
    int32_t m_nTagCounter = 1;
    /// The three values of the last "* STATUS" response.
    int32_t m_lStatusMessages = 0;
    int32_t m_lStatusRecent = 0;
    int32_t m_lStatusUnseen = 0;
    /// UIDNEXT and UIDVALIDITY of the last "* STATUS" response (0 when it had none).
    int64_t m_lStatusUidNext = 0;
    int64_t m_lStatusUidValidity = 0;
    /// The attributes of each name of m_MailBoxList (ListMailBoxAttributes).
    std::vector<std::string> m_MailBoxAttributes;
    /// Changes reported during Idle (untagged responses less "* " and CR LF).
    std::vector<std::string> m_idleChanges;
    /// Set from any thread by StopIdle; Idle ends when it sees it.
    std::atomic<bool> m_idleStop{false};
    /// Decoded header text of the last fetched header (no fixed size).
    std::string m_szHeader;
    /// Collected BODYSTRUCTURE response text (no fixed size).
    std::string m_szBodyStructure;
    /// Numbers collected from SEARCH responses.
    std::vector<int32_t> m_SearchResults;
    /// Flag bits per listed message.
    std::vector<int32_t> m_FlagList;
    /// Formatted list entries.
    std::vector<CString> m_MailList;
    /// Decoded mailbox names from LIST or LSUB.
    std::vector<CString> m_MailBoxList;
    /// The message number of each entry of m_MailList (ListMail puts them in order).
    std::vector<int32_t> m_listNumbers;
    /// Entries collected in m_MailList and m_FlagList.
    int32_t m_nListCount = 0;
    /// Entries collected in m_SearchResults.
    int32_t m_nSearchCount = 0;
    /// File name and content type of the attachment being fetched (the content
    /// type field also takes the merge's Content-Type lines).
    std::string m_szAttachName;
    std::string m_szAttachType;
    /// Transfer encoding of that attachment: 1 base64, 2 quoted-printable, 0 other.
    int32_t m_nAttachEncoding = 0;
    /// Total, number and id of a message/partial fragment.
    int32_t m_nPartialTotal = 0;
    int32_t m_nPartialNumber = 0;
    std::string m_szPartialId;
    /// The message being merged; nullopt when none.
    std::optional<std::string> m_pMergedText;
    /// Work texts of the message methods' parsers (no fixed size).
    std::string m_szListEntry;
    std::string m_szMimeString;
    std::string m_szMimeTag;

    // ---- Messages and trace -------------------------------------------------------

    /// Shows message `id` when m_ShowErrorMessage is exactly 1. Without `argument`
    /// a "%d" shows m_dwLastSockError for 2004 to 2010 and 0 otherwise.
    void Err(int32_t id, std::optional<int32_t> argument = std::nullopt);
    /// Appends one trace entry when m_TraceOption is 1 or 2.
    void TraceOut(std::string_view text, std::optional<TraceSecret> secret = std::nullopt);

    // ---- The command exchange (Imap4Engine.cpp) --------------------------------------

    /// What SendCommand does with a response of a mode: usually a member,
    /// `&Imap4Core::AddToMailBoxListArray`; any callable of this shape will do.
    using ResponseHandler = std::function<int16_t(Imap4Core&, const Imap4Response&)>;
    struct ResponseRoute {
        /// Empty: the mode ignores responses.
        ResponseHandler handler;
        /// Every response goes to the handler, the tagged completion and "+"
        /// included; otherwise only untagged ("*") responses.
        bool everyResponse = false;
        /// The handler's status is ignored (the raw fetch).
        bool ignoreStatus = false;
    };
    /// Registers the route of `mode` (0 to kResponseModeCount - 1).
    void SetRoute(int32_t mode, ResponseRoute route);
    /// The route of `mode`; an empty route for modes without one.
    const ResponseRoute& RouteOf(int32_t mode) const;

    /// Runs one tagged command:
    /// 1. refuses an unsafe command (2011) or an over-long line piece (2014), sending
    ///    nothing and using no tag;
    /// 2. increments m_nTagCounter and sends "tk<n> " and the first line piece;
    /// 3. reads responses with ReadResponse. A "+" continuation sends the next
    ///    literal and the line after it, or "*" when the command cancels
    ///    challenges; a literal is never sent before its "+". Each response goes
    ///    to the route of m_nResponseMode; a handler's nonzero status, or a
    ///    response with status 2014, becomes the result and the rest of the
    ///    response is only read (literals discarded) up to the completion;
    /// 4. judges the completion (the first line beginning with the tag and a
    ///    blank): "BAD" 2011, "NG" 2012, "NO" 2013 (m_LastErrorText takes the text
    ///    from that word, CR LF included); anything else 0.
    /// Returns 0, 2009 (a send failed), 2010 (a receive failed; nothing more is
    /// read), 2011-2014, or a handler's status. Shows nothing.
    int16_t SendCommand(const Imap4Command& command);
    /// The plain form: `lpCommand` as it stands; `lpData`, when not null, is the
    /// literal that the command's final "{n}" announces (sent after the "+").
    int16_t SendCommand(const char* lpCommand, const char* lpData = nullptr);
    /// SendCommand in `mode`, m_nResponseMode back to 0 afterwards, the failure
    /// shown with Err: the frame of most operations.
    int16_t RunCommand(int32_t mode, const Imap4Command& command);

    /// Reads one whole response: its lines (RecvLine) and the literals they
    /// announce (RecvUpTo, by count). When the running command reads the response
    /// (`wanted`), its untagged lines and its literals are kept together up to
    /// kImapResponseLimit bytes; past that, and for a line of any other response
    /// longer than 16,383 bytes, the line is read to its end and kept cut, a
    /// literal read and discarded, and response.status set to 2014. Literals of a
    /// response nobody reads are drained without being kept, and without a status.
    /// Returns 0, or 2010 when the connection failed (also inside a literal).
    int16_t ReadResponse(Imap4Response& response, bool wanted = true);
    /// The tag the last command carried ("tk<m_nTagCounter>").
    std::string CurrentTag() const;
    /// Increments m_nTagCounter and gives the tag of the command about to go.
    std::string TakeNextTag();

    // ---- Session (Imap4Session.cpp) -------------------------------------------------

    /// The transport steps (2001-2008, shown with the socket error), then
    /// ReadGreeting, then the TLS steps (Imap4Tls.cpp); m_bConnected set. 0 also
    /// for a "* BYE" greeting or none; 2101-2106, 2009, 2010 from the TLS steps.
    int16_t Connect();
    /// Reads the server's greeting line into m_szLineBuf, untraced and unjudged.
    void ReadGreeting();

    // ---- TLS (Imap4Tls.cpp) ----------------------------------------------------------
    // m_Security, m_TlsCAFile, m_bTlsNoVerify and m_tls are EngineTls's.

    /// Under TLS on connect, the handshake right after the connection is made.
    /// 0 (nothing to do, or TLS is on); 2101, 2102, 2103 after closing.
    int16_t SecureBeforeGreeting();
    /// Under STARTTLS required, after the greeting: CAPABILITY lists STARTTLS,
    /// STARTTLS completes OK, no byte after the completion, the handshake. 0;
    /// 2009, 2010, 2101-2106 after closing the connection.
    int16_t SecureAfterGreeting();
    /// The handshake over the connection, its failure mapped to 2101-2103 / 2106.
    int16_t HandshakeTls();
    /// A TLS step failed: shows `status` (Err), keeps `reason` in m_LastErrorText,
    /// closes the connection and returns `status`.
    int16_t AbandonSecureConnect(int16_t status, std::string_view reason);
    /// "LOGIN user password", each an astring (quoted or a literal when not an
    /// atom); the password is masked in the trace. Mode unchanged. 0, 2009-2014.
    int16_t LogIn();
    /// "AUTHENTICATE <MechanismName>" in mode 16. A name alone that is one of the
    /// SASL mechanisms (sasl/Sasl.h, any case) runs AuthenticateWith. Any other
    /// text is inserted as it stands (a SASL initial response may follow the name
    /// after a blank, and is then masked in the trace); a "+" challenge is
    /// answered with "*", so the server ends the exchange (usually BAD, 2011).
    /// 0, 2009-2014, 2111-2114.
    int16_t Authenticate(const CString& MechanismName);
    /// The strongest SASL mechanism CAPABILITY's "AUTH=" entries offer that can be
    /// used (sasl/Sasl.h StrongestOffered), run as AuthenticateWith does. 2111 when
    /// there is none.
    int16_t AuthenticateAuto();
    /// CAPABILITY, then "AUTHENTICATE <name>", with the initial response on the
    /// line when SASL-IR (RFC 4959) is offered, each challenge answered by the
    /// mechanism. Refused before anything is sent: 2112 a mechanism that reveals
    /// its secret without TLS (unless m_bAllowClearAuth), 2011 its secret not set.
    /// After CAPABILITY: 2111 not offered (nothing more sent). Then 0; 2113 the
    /// SCRAM server did not prove itself; 2114 the token refused (the error JSON
    /// in m_LastErrorText); the completion's 2011-2013; 2009, 2010, 2014.
    int16_t AuthenticateWith(Sasl::Mechanism mechanism);
    /// "AUTHENTICATE" with `mechanism`, `words` being CAPABILITY's (for SASL-IR);
    /// the statuses after CAPABILITY of AuthenticateWith, shown.
    int16_t ExchangeSasl(Sasl::Mechanism mechanism, const std::vector<std::string_view>& words);
    /// CAPABILITY's responses as they came. 0, 2009-2014.
    int16_t FetchCapabilities(std::string& capabilities);
    /// The words of CAPABILITY responses ("IMAP4rev1", "AUTH=PLAIN", ...).
    static std::vector<std::string_view> CapabilityWordsOf(std::string_view responses);
    /// "NOOP". 0, 2009-2014.
    int16_t Noop();
    /// "LOGOUT" in mode 0. On success, or on 2009/2010 (the link is gone), the
    /// connection is closed and m_bConnected cleared; a BAD/NG/NO completion
    /// keeps it open. Returns the status.
    int16_t LogOut();
    using Transport::IsConnected;

    // ---- Text helpers (Imap4Text.cpp) -------------------------------------------------

    /// EXISTS, RECENT and "[UNSEEN n]" counts from one untagged line.
    void ParseMailCount(std::string_view lpLine);
    /// The literal size that `lpLine` announces ("{digits}" right before its CR
    /// LF), or 0; at most INT32_MAX.
    static int32_t GetSizeFromResponse(std::string_view lpLine);
    /// Field `nTh` (from 1) of a line: blanks separate fields, a field beginning
    /// with "(" runs to the next ")" when there is one. TrimString applied.
    static std::string ParseNthString(std::string_view lpLine, int nTh);
    /// Field `nTh` as a quoted string: a field beginning with a double quote is
    /// read to its closing quote ("\" escapes honoured), others to the end of the
    /// line; TrimStringIncludeSpace applied.
    static std::string ParseQuotedNthString(std::string_view lpLine, int nTh);
    /// Keeps the characters beyond ASCII (every byte of 0x80 or above, so UTF-8
    /// sequences stay whole), ASCII letters and digits and . & - / + _ , in
    /// place; drops every other byte.
    static void TrimString(std::string& text);
    /// As TrimString, also keeping the blank, "(" and ")".
    static void TrimStringIncludeSpace(std::string& text);
    /// Just after the n-th white-space character of `text`, or its end.
    static const char* SkipObjects(const char* text, int n);
    /// The next "(" (or ")") at or after `lp`, or the terminating NUL.
    static const char* FindLeftPh(const char* lp);
    static const char* FindRightPh(const char* lp);
    /// The text between a double quote at `lpSource` and the next one (or the end);
    /// empty when `lpSource` is not a double quote.
    static std::string GetToken(const char* lpSource);
    /// Appends the whole response, as it came, to m_Result (modes 8, 11, 32; and
    /// after the counts in modes 9 and 17).
    int16_t AppendResponseToResult(const Imap4Response& response);

    // ---- Mailboxes (Imap4Mailbox.cpp) -----------------------------------------------

    /// "SELECT" / "EXAMINE" m_MailBoxName (modes 17 / 9): counts and m_Result
    /// emptied first, then filled from the untagged responses. 0, 2009-2014.
    int16_t SelectMailBox();
    int16_t ExamineMailBox();
    /// "CREATE", "DELETE", "SUBSCRIBE", "UNSUBSCRIBE" a name, "RENAME" two. 0,
    /// 2009-2014 (2011 also for a name holding CR, LF or NUL, nothing sent).
    int16_t CreateMailBox(const CString& NewMailBox);
    int16_t DeleteMailBox(const CString& MailBox);
    int16_t RenameMailBox(const CString& FromName, const CString& ToName);
    int16_t SubscribeMailBox(const CString& MailBox);
    int16_t UnsubscribeMailBox(const CString& MailBox);
    /// "LIST" / "LSUB" reference pattern (modes 4 / 13): an empty reference or
    /// pattern is "". On success `Result` is a new vector of the decoded names in
    /// the order received and `nCount` its size; on failure both stay untouched.
    int16_t ListMailBox(const CString& MailBox, const CString& SearchArg,
                        std::optional<std::vector<std::string>>& Result, int32_t& nCount);
    int16_t ListSubscribed(const CString& MailBox, const CString& SearhArg,
                           std::optional<std::vector<std::string>>& Result, int32_t& nCount);
    /// "STATUS name (MESSAGES RECENT UNSEEN)" (mode 33): only "* STATUS" responses
    /// set the values. On success the out-parameters get them (and the counts too
    /// when m_bSyncStatusResults is set); on failure they stay untouched.
    int16_t Status(const CString& MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                   int32_t& NumOfUnseen);
    /// "NAMESPACE" (32), "CAPABILITY" (8), "CHECK" (11): m_Result emptied, then
    /// every response line, the completion included.
    int16_t Namespace();
    int16_t Capablity();
    int16_t CheckMailBox();
    /// "CLOSE"; on success m_MailBoxName is emptied.
    int16_t CloseMailBox();
    /// "EXPUNGE" (mode 6).
    int16_t Expunge();
    /// Converts ISO-2022-JP `Text` to UTF-8 into m_Result (DecodeJisLines). 0, or
    /// 2016 (not shown).
    int16_t DecodeText(const CString& Text);

    /// Handlers: a LIST / LSUB name into m_MailBoxList; the STATUS values; the
    /// counts of SELECT / EXAMINE.
    int16_t AddToMailBoxListArray(const Imap4Response& response);
    int16_t ParseMailBoxStatus(const Imap4Response& response);
    int16_t TakeMailboxCounts(const Imap4Response& response);

    // ---- Modified UTF-7 (Imap4Utf7.cpp) -----------------------------------------------

    /// The modified UTF-7 form (RFC 3501 section 5.1.3) of the UTF-8 `source`.
    static void EncodeUTF7(const char* source, std::string& result);
    /// A listed name decoded into UTF-8, every character kept; a malformed name
    /// is read as ModifiedUtf7::ToUtf8 says (never anything but well-formed UTF-8).
    static void DecodeUTF7(const char* lpSource, CString& result);
    /// The modified Base64 of UTF-16 units (the part between "&" and "-").
    static std::string EncodeModifiedBase64(std::u16string_view units);
    /// Converts the text at `in` into UTF-16 units (see Imap4Utf7.cpp); returns the
    /// source bytes used.
    static std::size_t DecodeModifiedBase64(const char* in, std::u16string& out);

    // clang-format off
    // ---- Messages (Imap4List*, Imap4Fetch*, Imap4Search*, Imap4Store*, Imap4Append*, Imap4Structure*, Imap4Attachment*, Imap4Merge*)
    // clang-format on
    // The message methods and their handlers are declared here.

    // Statuses of the message methods (Imap4Status.h): 2015 ListMail without a
    // format; 2016 no memory; 2017 AppendToMailBox with an empty text; 2018 a
    // listed message without its header data; 2019 no readable BODYSTRUCTURE;
    // 2020 no such part; 2021 a sequence set holding CR, LF, NUL or ending in a
    // literal marker (nothing sent); 2022 / 2023 the attachment file cannot be
    // created / written; 2024-2027 the merge's fragment checks. 2011 also for any
    // other host value (criteria, store command, attributes, flags, date) holding
    // CR, LF or NUL or ending in a literal marker, refused before sending.

    /// Listing (Imap4List.cpp): "FETCH 1:* (FLAGS BODY.PEEK[HEADER...])" in mode 3;
    /// one entry (UTF-8) and one flag value per "* n FETCH" response with header
    /// data. 0, 2015, 2018, 2009-2014.
    int16_t ListMail(int32_t& NumOfMails, std::optional<std::vector<std::string>>& MailList,
                     std::optional<std::vector<int32_t>>& FlagList);
    /// Mode 3: the entry of one message.
    int16_t ListMailEntry(const Imap4Response& response);

    /// Fetches (Imap4Fetch.cpp). The raw fetch: "FETCH set attr" in mode 10, every
    /// response as it came (literals up to their first NUL) into m_Result.
    int16_t FetchMail(const CString& MsgNumSet, const CString& Attr);
    /// Header, text and structure of one message into a new Mail.
    int16_t FetchMail(int32_t MsgNum, std::shared_ptr<Mail>& mail);
    /// FetchMail's steps, with m_bKeepReceivedText set.
    int16_t FetchMailRecord(int32_t MsgNum, std::shared_ptr<Mail>& mail);
    /// While set (FetchMail into a Mail), the header and text steps also keep the
    /// data as they came, in m_receivedHeader and m_receivedBody (the text then
    /// instead of m_BodyText).
    bool m_bKeepReceivedText = false;
    std::string m_receivedHeader;
    std::string m_receivedBody;
    /// "FETCH n (RFC822.HEADER)" in mode 1: the decoded header into m_szHeader and,
    /// when not empty, into Header (UTF-8).
    int16_t FetchMailHeader(int32_t nMailNo, std::optional<std::string>& Header);
    /// "FETCH n (RFC822.TEXT)" in mode 2: the text, DecodeJisLines converted, into
    /// m_BodyText and (when not empty, also after a failure) into Body.
    int16_t FetchMailBody(int32_t nMailNo, std::optional<std::string>& Body);
    int16_t FetchMailBody(int32_t nMailNo);
    /// The message FetchMailHeader, FetchMailBody and FetchMail(MsgNum, mail) ask for
    /// (its UID with UseUid).
    int32_t m_nFetchNumber = 0;
    /// Item `item` of a response when it is the message asked for (m_nFetchNumber,
    /// compared with the UID item under UseUid); nullopt otherwise.
    std::optional<FetchValue> AskedString(const Imap4Response& response,
                                          std::string_view item) const;
    /// Mode 10, 1 and 2 handlers.
    int16_t FetchMailRaw(const Imap4Response& response);
    int16_t FetchMailHeaderData(const Imap4Response& response);
    int16_t FetchMailBodyData(const Imap4Response& response);

    /// Search (Imap4Search.cpp): "SEARCH [CHARSET ISO-2022-JP] criteria" in mode
    /// 15; Japanese words go as quoted ISO-2022-JP strings. 0, 2011, 2009-2014.
    int16_t Search(const CString& Criteria, std::optional<std::vector<int32_t>>& Results,
                   int32_t& NumOfResults);
    /// Mode 15: the numbers of "* SEARCH" responses.
    int16_t AddToSearchResults(const Imap4Response& response);

    /// Store, delete, copy, append (Imap4Store.cpp, Imap4Append.cpp).
    int16_t Store(const CString& MailNumSet, const CString& Command);
    int16_t DeleteMail(const CString& MailNumSet);
    int16_t Copy(const CString& MsgSetNo, const CString& TargetMailBox);
    int16_t AppendToMailBox(const CString& MailBoxName, const CString& Flags,
                            const CString& DateTime, const CString& MailText);

    /// Structure (Imap4Structure.cpp): "FETCH n BODYSTRUCTURE" in mode 18, then the
    /// scanner. Out-lists in UTF-8. 0 (lists untouched when nothing came), 2019,
    /// 2009-2014.
    int16_t FetchMailStructure(int32_t nMailNo, int32_t& nCount,
                               std::optional<std::vector<std::string>>& ContType,
                               std::optional<std::vector<std::string>>& Names,
                               std::optional<std::vector<std::string>>& Encoding,
                               std::optional<std::vector<std::string>>& Size);
    /// Mode 18: every untagged response, literals inline, into m_szBodyStructure.
    int16_t FetchMailBodyStructure(const Imap4Response& response);
    /// "FETCH n BODYSTRUCTURE" in mode 18 and the scanner: `parts` empty and 0 when
    /// no structure came (m_szBodyStructure empty). 0, 2019 (shown), 2009-2014.
    int16_t FetchStructureParts(int32_t nMailNo, std::vector<BodyPart>& parts);
    /// The scanner over m_szBodyStructure. 0 or 2019.
    int16_t ParseBodyStructure(std::vector<BodyPart>& parts) const;

    /// One part (Imap4Attachment.cpp): "FETCH n (BODY[p.MIME])" in mode 19, then
    /// "FETCH n (BODY[p])" in mode 20; decoded as it arrives into a file or m_Result.
    /// 0, 2020, 2022, 2023, 2009-2014.
    int16_t FetchMailAttachment(int32_t MailNo, int32_t PartNo);
    int16_t FetchMailAttachmentPart1(const Imap4Response& response);
    int16_t FetchMailAttachmentPart2(const Imap4Response& response);
    /// Creates the attachment's file in m_DocOutFilePath: the part's name reduced
    /// to its last component (failing that DocOutFileName or a generated name), or
    /// the host's DocOutFileName as given. 0, or 2022 with m_dwLastOSError set.
    int16_t OpenAttachmentFile(ReceivedFiles::Writer& writer);
    /// Decodes the part of the attachment data step as it arrives (Imap4Attachment.cpp).
    class PartDecoder;

    /// Takes a literal piece by piece as it arrives, instead of the response
    /// collecting it whole: the attachment data step decodes its part into the file
    /// this way, in constant memory. The response then holds an empty literal.
    class LiteralSink {
      public:
        /// Whether the literal announced at the end of `line` is taken.
        virtual bool Wants(std::string_view line) = 0;
        /// The next piece of it; pieces come in order and make up the whole literal.
        virtual void Take(std::string_view piece) = 0;

      protected:
        ~LiteralSink() = default;
    };
    /// The sink ReadResponse offers each literal to; null for none.
    LiteralSink* m_pLiteralSink = nullptr;
    /// Reads a literal of `size` bytes into m_pLiteralSink in blocks. 0 or 2010.
    int16_t StreamLiteral(std::size_t size);

    /// The merge (Imap4MergePartial.cpp). 0, 2014, 2016, 2021, 2024-2028, 2030,
    /// 2009-2013.
    int16_t MergePartialMails(int32_t lMailNo);
    /// What the running merge step asks for: the item `item` of message `sequence`
    /// (when not 0) or of UID `uid` (when not 0); what came of it.
    struct MergeAsk {
        uint32_t sequence = 0;
        uint32_t uid = 0;
        std::string_view item;
        /// The status when the item did not come at all (0: 2028).
        int16_t absentStatus = 0;
        bool found = false;
        bool unreadable = false;
    };
    MergeAsk m_mergeAsk;
    /// The data the step received for the item it asked for.
    std::string m_mergeData;
    /// Modes 21 to 25: the item asked for, of the message asked for, into m_mergeData.
    int16_t TakeMergeData(const Imap4Response& response);
    /// Runs one merge step and takes its data into `into` and the UID it came with
    /// into `uid`. 0, 2028 (or ask.absentStatus) when it did not come or not read.
    int16_t FetchForMerge(int32_t mode, const Imap4Command& command, MergeAsk ask,
                          std::string& into, uint32_t& uid);
    /// A fragment's UID and Content-Type by its sequence number. 0, 2024, 2025, 2028.
    int16_t FetchFragmentType(int32_t mode, uint32_t sequence, PartialFragment& fragment,
                              uint32_t& uid);
    /// The merge's steps up to its fetches; MergePartialMails frees what they built.
    int16_t MergeFragments(int32_t lMailNo);
    /// The APPEND of the joined message, the flags and the expunge of the fragments.
    int16_t ReplaceFragments(const std::vector<uint32_t>& uids);

    // ---- Message methods' state (Imap4List.cpp ... Imap4MergePartial.cpp) -------------
    /// The part data the attachment step received (decoded), and whether a
    /// response for the part came at all.
    bool m_bPartSeen = false;
    /// The part's MIME header came empty ("{0}"): with empty data too, no such part.
    bool m_bPartMimeEmpty = false;
    /// The fragment the merge's Content-Type step read last, and fragment 1's.
    PartialFragment m_partialFragment;
    PartialFragment m_firstFragment;
    /// Fragment 1's header as it came (the merge keeps its encoded words).
    std::string m_mergeHeader;
    /// The content the merge's body step received.
    std::string m_mergeContent;
    /// The raw fetch's responses as they came, collected for m_Result, and whether
    /// they passed kImapResponseLimit (the rest was dropped).
    std::string m_rawFetchText;
    bool m_bRawFetchFull = false;
    /// The charset parameter of the attachment being fetched, and its part number.
    std::string m_szAttachCharset;
    int32_t m_nAttachPartNo = 0;

    /// True when `set` holds "*" and the selected mailbox is known to be empty:
    /// the set names no message, and an operation on it has nothing to do.
    bool NamesNoMessage(std::string_view set) const {
        return m_session.Exists() == 0U && set.find('*') != std::string_view::npos;
    }

    /// "UID FETCH " and the like with UseUid, "FETCH " without.
    std::string MessageVerb(std::string_view verb) const {
        return (m_bUseUid != 0 ? std::string("UID ") : std::string()) + std::string(verb) + " ";
    }
    /// The number that names the message of a FETCH response: its sequence
    /// number, or with UseUid its UID item; 0 when it has none (or one above
    /// 2^31-1, which the int32_t interface cannot carry).
    int32_t MessageNumberOf(const Imap4Response& response) const;
    /// The fetch of `items` of message (or UID) `number`.
    Imap4Command MessageFetch(int32_t number, std::string_view items) const {
        Imap4Command command(MessageVerb("FETCH") + std::to_string(number) + " ");
        command.Text(items);
        return command;
    }
    /// ListMail over `set`: by UID with UseUid unless `bySequence` (then the UID is
    /// fetched with each message and numbers the entry). 0, 2015, 2018, 2028.
    int16_t ListMailIn(std::string_view set, bool bySequence, int32_t& NumOfMails,
                       std::optional<std::vector<std::string>>& MailList,
                       std::optional<std::vector<int32_t>>& FlagList);
    /// The newest `count` messages by sequence number. 0, 2021 (count below 1 or
    /// no mailbox selected), as ListMailIn.
    int16_t ListNewestMails(int32_t count, int32_t& NumOfMails,
                            std::optional<std::vector<std::string>>& MailList,
                            std::optional<std::vector<int32_t>>& FlagList);

    /// Asks CAPABILITY when no list came since the capabilities may have changed.
    /// 0, 2009-2014.
    int16_t KnowCapabilities();

    /// Move (Imap4Move.cpp): "MOVE" / "UID MOVE" where offered; else with UIDPLUS
    /// the UIDs (learnt by "FETCH set (UID)" unless UseUid), "UID COPY", "UID
    /// STORE +FLAGS.SILENT (\Deleted)", "UID EXPUNGE" of exactly those UIDs.
    /// 0, 2011, 2021, 2031 (neither MOVE nor UIDPLUS: nothing sent), 2009-2014.
    int16_t Move(const CString& MsgSet, const CString& TargetMailBox);
    /// Mode 26: the UID of each FETCH response into m_lookupUids.
    int16_t TakeFetchedUid(const Imap4Response& response);
    std::vector<uint32_t> m_lookupUids;

    /// Idle (Imap4Idle.cpp): waits up to `timeoutMs` (0 or less: no limit) for a
    /// change, ended early by StopIdle; `changes` the responses that told of one.
    /// 0, 2009-2014.
    int16_t Idle(int32_t timeoutMs, std::vector<std::string>& changes);
    /// Mode 29 (and the responses read during IDLE): a change into m_idleChanges.
    int16_t TakeIdleChange(const Imap4Response& response);
    /// One IDLE command until a change, the time-out (`limitMs` after `start`, or
    /// none when negative), the renewal time (then `renew` is set) or a stop.
    /// 0, 2009-2014.
    int16_t IdleOnce(uint32_t start, int64_t limitMs, bool& renew);
    /// NOOP every m_lPollInterval until a change, the time-out or a stop.
    int16_t PollForChanges(uint32_t start, int64_t limitMs);
    /// Waits quietly for data up to `untilMs` after `start` (the renewal or the
    /// time-out), in slices so that a stop is seen at once. Ready / Quiet / Failed.
    Transport::WaitOutcome WaitInIdle(uint32_t start, int64_t untilMs);
    /// Reads one response of the IDLE command `tag`: changes recorded; `done` set
    /// by its completion, whose status is returned. 0, 2010-2014.
    int16_t ReadIdleResponse(const std::string& tag, bool& done, bool& continued);

    /// CONDSTORE and the rest (Imap4Sync.cpp).
    /// "FETCH 1:* (FLAGS) (CHANGEDSINCE n)" (UID FETCH with UseUid): the numbers
    /// (UIDs) and flag values of the messages changed since `modSeq`. 0, 2031 no
    /// CONDSTORE, 2009-2014.
    int16_t FetchChangedSince(int64_t modSeq, std::vector<int32_t>& numbers,
                              std::vector<int32_t>& flags);
    /// Mode 27: one changed message into m_SearchResults and m_FlagList.
    int16_t TakeChangedMessage(const Imap4Response& response);
    /// "STATUS name (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)". 0, 2009-2014.
    int16_t StatusItems(const CString& MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                        int32_t& NumOfUnseen, int64_t& UidNext, int64_t& UidValidity);
    /// "LIST" (with "RETURN (SPECIAL-USE)" where SPECIAL-USE is offered): names and
    /// each one's attributes ("\HasNoChildren \Sent"). 0, 2009-2014.
    int16_t ListMailBoxAttributes(const CString& MailBox, const CString& SearchArg,
                                  std::vector<std::string>& names,
                                  std::vector<std::string>& attributes);
    /// Mode 28: a LIST name and its attributes.
    int16_t AddNameWithAttributes(const Imap4Response& response);

    /// Registers the routes of the message methods' modes (Imap4MessageRoutes.cpp).
    void RouteMessageResponses();

    // ---- End of the message methods ----------------------------------------------------

  private:
    // TransportSink: the transport's trace entries and failure messages.
    void TraceTransport(std::string_view text) override;
    void ShowTransportMessage(int16_t number, int32_t argument) override;

    /// Registers the routes of the mailbox operations (Imap4Mailbox.cpp).
    void RouteMailboxResponses();
    /// Sends one piece's line (the first one after the tag), traced with its secret.
    int16_t SendLinePiece(const Imap4Command::Piece& piece, std::string_view prefix);
    /// Sends a piece's literal, traced masked when it is a secret.
    int16_t SendLiteralPiece(const Imap4Command::Piece& piece);
    /// Sends the answer of `command`'s answerer to the challenge, masked in the
    /// trace unless it is the cancel. 0 or the send's failure.
    int16_t AnswerChallenge(const Imap4Command& command, const Imap4Response& challenge);
    /// The status of a completion, m_LastErrorText set for BAD, NG and NO.
    int16_t JudgeCompletion(const Imap4Response& completion, std::string_view tag);
    /// Reads one line of any length into `line`, CR LF kept: a data line (a later
    /// line of the response, or a `first` one beginning with "*") is kept up to
    /// `dataRoom` bytes, any other up to 16,383; beyond that it is cut there (its
    /// literal announcement kept) and `cut` is set. 0 or 2010.
    int16_t ReadResponseLine(std::string& line, bool& cut, std::size_t dataRoom, bool first);
    /// Reads a literal of `size` bytes into `into`, or discards it when `into` is null.
    int16_t ReadLiteral(std::size_t size, std::string* into);
    /// LIST and LSUB: the common steps; `options` follow the pattern as they stand.
    int16_t ListNames(int32_t mode, const char* verb, const CString& reference,
                      const CString& pattern, std::optional<std::vector<std::string>>& Result,
                      int32_t& nCount, std::string_view options = {});
    /// STATUS of `items` (" (MESSAGES ...)"): the common steps of Status and StatusItems.
    int16_t RunStatus(const CString& MailBoxName, std::string_view items, int32_t& NumOfMsg,
                      int32_t& NumOfRecent, int32_t& NumOfUnseen);
    /// SELECT and EXAMINE: the common steps.
    int16_t OpenMailBox(int32_t mode, const char* verb);
    /// Runs `verb` with one mailbox name (CREATE, DELETE, SUBSCRIBE, UNSUBSCRIBE).
    int16_t RunWithMailBox(const char* verb, const CString& name);
    /// m_Result emptied, then `verb` run in `mode` (NAMESPACE, CAPABILITY, CHECK).
    int16_t RunIntoResult(int32_t mode, const char* verb);

    std::array<ResponseRoute, kResponseModeCount> m_routes{};
    /// The line being read (RecvLine's buffer).
    std::array<char, kImapLineBufferSize> m_szResponseLine{};
    /// The secret to mask in the next trace entry.
    PendingTraceSecret m_traceSecret;
};

/// What a public Imap4 method returns when memory cannot be had anywhere inside
/// it: 2016 (shown), the connection closed (a response cut short cannot be told
/// from the next one). `core` may be null (a disposed component).
int16_t Imap4AfterNoMemory(Imap4Core* core) noexcept;

}  // namespace Korvel
