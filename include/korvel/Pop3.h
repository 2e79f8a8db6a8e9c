// Pop3: the component through which a host program reads a POP3 maildrop
// (RFC 1939): log in with USER/PASS or APOP, learn the count, list the messages as
// LIST lines, formatted one-line items or a table, read unique ids, delete, reset
// and quit; with MessagePartial on, the fragments of split messages (RFC 2046
// message/partial) are listed, retrieved and deleted as one message.
//
//     Korvel::Pop3 pop3;
//     pop3.SetRemoteHost("mail.example.jp");
//     pop3.SetUserID("taro");
//     pop3.SetPassword("secret");
//     pop3.SetListMailFormat("%Subject/30 %From/20");
//     if (pop3.Connect() == 0 && pop3.Authenticate() == 0) {
//         Korvel::OptionalList items;
//         pop3.ListMail(items);          // "1   会議の件 ..." per message
//         pop3.Quit();
//     }
//
// Strings are UTF-8, and stay UTF-8 inside the library (a byte that is not part of
// well-formed UTF-8 becomes "?"). Received text in any charset iconv knows, and
// ISO-2022-JP, is decoded (RFC 2047 encoded words, RFC 2231 parameters, raw 8-bit
// header text as UTF-8 where it is valid, else as CP932) and handed back as its
// exact Unicode text in UTF-8.
//
// Properties. Each property `Name` has a getter `Name()` and, unless read-only, a
// setter `SetName(value)`. The setter stores the value in the component and hands
// it to the engine at once. Getters return what was last set here, except
// DocOutput, IsConnected and the Last... properties, which read the engine.
// String properties are std::optional<std::string>, std::nullopt (absent) until
// first set; setting std::nullopt stores "absent" here but leaves the value the
// engine already has (so Connect still uses an earlier host); "" clears it.
//
// Statuses. Every method returns 0 for success or the number of a message of the
// library's table (1101-1177; TLS 1201-1206; 1301 cancelled). With ShowErrorMessage
// on, the failure's message is also shown through the message-box hook
// (SetMessageBoxHandler) once, before the method returns. A refused command ("-ERR")
// leaves the session connected and usable; a failed send or receive (1111, 1112 and
// the statuses of a retrieval cut short: the connection reset or closed, a time-out)
// and a cancellation close the connection before the method returns, so IsConnected()
// is false and the host connects again. Methods never throw on a protocol failure; a
// string setter throws std::bad_alloc ("out of memory") only when memory runs out, the
// constructor when the engine cannot be created, and the table forms of ListMail what
// the table set raises (std::invalid_argument for a table or column name that is
// taken).
//
// Out-parameters. A count, size or flag is copied into the caller's variable after
// the engine returns, whatever the status (0 when the engine did not set it). A
// list (OptionalList) or text is set by the engine as each method says: a new list
// of exactly the entries produced, std::nullopt (null), or left untouched.
//
// Security: USER/PASS sends the password as it is; APOP sends only a digest. No
// value holding CR, LF or a zero byte is ever sent as (part of) a command. The
// password never reaches the trace file (masked as "****").
//
// Host hooks (Component.h, Session.h). Each RETR and TOP reports the bytes of the
// message after its status line, the terminating "." line included, to the
// progress handler (`expected` is the size RETR's status line states); the log
// handler gets every line the trace file gets; Cancel() stops any call at once
// with 1301 (LastSockError 10004) and closes the connection; LastReply() holds
// the last status line ("+OK" or "-ERR" and its text).
//
// Threads: one thread at a time per component; any number of components run on
// different threads at once, each with its own connection and settings. Cancel()
// alone may be called from any thread at any time (see Component.h). The
// message-box handler, the message pump and the message language are process-wide
// (Platform.h): install them before starting threads or while no operation runs,
// and make the handlers safe to call from several threads. The progress and log handlers are the
// component's own and run on the thread of its operation. With PumpMessage on, the host's message
// pump runs inside the calls; a handler must not start another operation on the same component.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <korvel/Component.h>
#include <korvel/DataSet.h>
#include <korvel/Export.h>
#include <korvel/Mail.h>
#include <korvel/Values.h>

namespace Korvel {

class Pop3Core;

/// The POP3 component: lists, retrieves and deletes the messages of a maildrop.
/// The opening comment of this header shows a session.
class KORVEL_API Pop3 : public Component {
  public:
    using OptionalString = std::optional<std::string>;

    /// Sets every property to its default and creates the engine (std::bad_alloc
    /// when it cannot be created).
    Pop3();
    /// Adds the new component to `container` (a design-time container).
    explicit Pop3(Container& container);
    /// Destroys the engine: the mail list is freed and a connection still open is
    /// closed without QUIT.
    ~Pop3() override;
    Pop3(const Pop3&) = delete;
    Pop3& operator=(const Pop3&) = delete;

    /// Explicit disposal: leaves the container. The engine stays, so every property
    /// and method keeps working until the component is destroyed.
    using Component::Dispose;

    // ---- Server and session ----------------------------------------------------

    /// Server host name, dotted IPv4 address or IPv6 literal ("::1", "[::1]"); a
    /// name is looked up for IPv6 and IPv4 addresses, tried as ConnectTimeOut
    /// says. Default: absent (Connect gives 1104 while the engine has no host).
    const OptionalString& RemoteHost() const { return m_RemoteHost; }
    void SetRemoteHost(OptionalString value);
    /// Server TCP port, 1 to 32767 (0 or negative: Connect gives 1105). Default 110.
    int16_t RemotePort() const { return m_sRemotePort; }
    void SetRemotePort(int16_t value);
    /// Mailbox user name. Default: absent (Authenticate gives 1123 while it is
    /// empty, or when it holds CR, LF or a zero byte).
    const OptionalString& UserID() const { return m_UserID; }
    void SetUserID(OptionalString value);
    /// Mailbox password. Default: absent (Authenticate gives 1124 when it holds CR,
    /// LF or a zero byte). Never traced (masked as "****").
    const OptionalString& Password() const { return m_Password; }
    void SetPassword(OptionalString value);
    /// How Authenticate logs in. tkAuthApop: APOP (RFC 1939 section 7) whenever the
    /// greeting carries a timestamp "<...>", otherwise USER/PASS; a refused APOP
    /// gives 1173 with no USER/PASS after it. tkAuthPlain: always USER/PASS.
    /// The SASL values: CAPA, then AUTH with that mechanism (tkAuthAuto: the
    /// strongest one CAPA's SASL line offers); a mechanism CAPA does not list is
    /// not tried (1211; a server without CAPA is tried all the same); PLAIN,
    /// LOGIN, XOAUTH2 and OAUTHBEARER are not sent without TLS unless
    /// AllowClearTextAuth (1212, nothing sent); SCRAM fails with 1213 when the
    /// server does not prove that it knows the password; a refused token gives
    /// 1214 (the server's error JSON in LastErrorText); any other refusal 1124.
    /// Default tkAuthApop, for the component and its engine alike: the password
    /// stays off the wire whenever the server allows it.
    PopAuthTypeValues AuthType() const { return m_AuthType; }
    void SetAuthType(PopAuthTypeValues value);
    /// OAuth 2.0 access token for tkAuthXOAuth2 and tkAuthOAuthBearer (obtaining
    /// and refreshing it is the host's business). Never traced. Default: absent.
    const OptionalString& AccessToken() const { return m_AccessToken; }
    void SetAccessToken(OptionalString value);
    /// Let PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER run over a connection without TLS
    /// (their secret then travels readable). Default false.
    bool AllowClearTextAuth() const { return m_bAllowClearTextAuth; }
    void SetAllowClearTextAuth(bool value);
    /// Milliseconds a send may make no progress before it fails with 1112 and
    /// LastSockError -1; 0 or less: no limit. Default 0.
    int32_t SendTimeOut() const { return m_lSendTimeOut; }
    void SetSendTimeOut(int32_t value);
    /// Milliseconds a receive may wait for data before it fails with LastSockError
    /// -1 (usually 1111); 0 or less: no limit. Default 0.
    int32_t ReceiveTimeOut() const { return m_lReceiveTimeOut; }
    void SetReceiveTimeOut(int32_t value);
    /// Milliseconds Connect waits for the connection before 1106 with
    /// LastSockError -1; 0 or less: no limit. When the host has several
    /// addresses, the next is tried after 250 ms while earlier attempts go on (or
    /// at once after one failed; RFC 8305), all within this limit. Default 0.
    int32_t ConnectTimeOut() const { return m_lConnectTimeOut; }
    void SetConnectTimeOut(int32_t value);
    /// Run the host's message pump (SetMessagePump) while receiving by byte count.
    /// Default false.
    bool PumpMessage() const { return m_bPumpMessage; }
    void SetPumpMessage(bool value);

    // ---- TLS (RFC 8314) ------------------------------------------------------------

    /// tkSecurityStartTls: Connect reads the greeting, asks CAPA whether
    /// STLS is offered (a server without CAPA is sent STLS all the same), sends
    /// "STLS" and, on "+OK", runs the TLS handshake (RFC 2595); USER, PASS and
    /// APOP then only ever go out under TLS. A server that does not offer or
    /// refuses STLS fails Connect, and nothing but CAPA, STLS and QUIT was sent.
    /// tkSecurityTlsOnConnect: the handshake runs right after the connection is
    /// made, before the greeting (port 995). tkSecurityNone: no TLS; every byte
    /// goes in the clear. Default tkSecurityNone. The handshake offers TLS 1.2 or
    /// later, is bounded as a whole by ConnectTimeOut and in each wait by
    /// ReceiveTimeOut and SendTimeOut, and verifies the server's certificate:
    /// trusted by the system store or TlsCAFile, and issued for RemoteHost (a name,
    /// also sent as SNI, or an IP address). Connect's failures with TLS (the
    /// connection is closed, the reason is in LastErrorText): 1201 the handshake failed (a protocol
    /// failure, a server that is not a TLS server, a time-out or a server that broke it off:
    /// LastSockError -1, or an unreadable TlsCAFile), 1202 the certificate is not trusted (unknown
    /// CA, self-signed, expired), 1203 it is not issued for RemoteHost, 1204 STLS is not offered,
    /// 1205 STLS was refused ("-ERR"), 1206 the server sent bytes after its "+OK" to STLS, before
    /// the handshake (an injection attempt), 1111 / 1112 the CAPA or STLS exchange broke. Traced:
    /// one entry "[TLS <version> <cipher>, certificate verified for <RemoteHost>]" (or "... NOT
    /// verified ..." under TlsNoVerify), then the protocol lines as before; TLS bytes never reach
    /// the trace.
    SecurityValues Security() const { return m_Security; }
    void SetSecurity(SecurityValues value);
    /// A PEM file of CA certificates trusted besides the system store (a private
    /// CA). Default: absent (the system store alone). A file that cannot be read
    /// makes the handshake fail.
    const OptionalString& TlsCAFile() const { return m_TlsCAFile; }
    void SetTlsCAFile(OptionalString value);
    /// true: the server's certificate is not verified at all (chain, dates and
    /// name), so anyone on the path can read and change the session; the trace
    /// says so. For test servers only. Default false.
    bool TlsNoVerify() const { return m_bTlsNoVerify; }
    void SetTlsNoVerify(bool value);
    /// Read-only, from the engine: a connection with an accepted greeting is open
    /// (Connect succeeded, Quit has not run since, and no send or receive has
    /// failed or been cancelled, which closes the connection). The socket is not
    /// probed between calls.
    bool IsConnected() const;

    // ---- Listing -----------------------------------------------------------------

    /// The value last assigned here (handed to the engine). It is not the count
    /// the server reports: Stat and the listings return that through their
    /// out-parameters. Default 0.
    int16_t MessageCount() const { return m_sMessageCount; }
    void SetMessageCount(int16_t value);
    /// The item format of ListMail: text copied as it stands, and "%Name/width"
    /// fields replaced by the value of the first header field whose name begins
    /// with Name (any case), exactly `width` display columns (a wide character,
    /// East Asian Width W or F, takes two, others one, so Japanese text takes as
    /// many columns as its Shift-JIS bytes; cut after the last whole character with
    /// its combining marks and joined sequences that fits, then padded with blanks;
    /// 1023 at most). "%Subject/10" of "Subject: Hello" gives " Hello    " (the
    /// blank after the colon is kept).
    /// A field without "/" or a width of 0 ends the item there. Default: absent.
    const OptionalString& ListMailFormat() const { return m_ListMailFormat; }
    void SetListMailFormat(OptionalString value);
    /// Message numbers in front of listing items, and in UIDL results ("3 id"
    /// rather than "id"). Default true.
    bool Numbering() const { return m_bNumbering; }
    void SetNumbering(bool value);
    /// "M " in listing items of MIME messages (two blanks when off or not MIME).
    /// Default true.
    bool MimeMark() const { return m_bMimeMark; }
    void SetMimeMark(bool value);
    /// tkMsgPartial: the fragments of a split message (message/partial with id,
    /// number and total) are listed as one entry by ListMessageID and ListMail
    /// (string form), whose item carries "p" (fragments missing) or "P" (complete)
    /// after the MIME mark and a blank for other messages; Delete of the entry's
    /// number deletes every fragment; retrieval joins them. A fragment with a
    /// number or total below 1, a number above its total, or a total that differs
    /// from its group's is listed as an ordinary message. Default tkMsgSingle.
    MessagePartialValues MessagePartial() const { return m_MessagePartial; }
    void SetMessagePartial(MessagePartialValues value);

    // ---- Retrieved output ----------------------------------------------------------

    /// Where RetrieveMessage and RetrieveAsText put the text: the DocOutput
    /// property or files. Default tkDocOutFileName.
    DocOutTypeValues DocOutType() const { return m_DocOutType; }
    void SetDocOutType(DocOutTypeValues value);
    /// Read from the engine: the last retrieved text in property mode (and the
    /// body of RetrieveMailBody), or what the host last set. Default "".
    std::string DocOutput() const;
    void SetDocOutput(const OptionalString& value);
    /// Folder of the output files. Default: absent.
    const OptionalString& DocOutFilePath() const { return m_DocOutFilePath; }
    void SetDocOutFilePath(OptionalString value);
    /// Output file name of retrieved text. Default: absent.
    const OptionalString& DocOutFileName() const { return m_DocOutFileName; }
    void SetDocOutFileName(OptionalString value);
    /// Put the header before the body text in retrieved output. Default false.
    bool IncludeHeader() const { return m_bIncludeHeader; }
    void SetIncludeHeader(bool value);

    // ---- Diagnostics -----------------------------------------------------------------

    /// Show each failure's message through the message-box hook. Default
    /// tkErrorMessageOn.
    ShowErrorMessageValues ShowErrorMessage() const { return m_ShowErrorMessage; }
    void SetShowErrorMessage(ShowErrorMessageValues value);
    /// Write every line sent and received to TraceFileName. Default tkTraceOff.
    TraceOptionValues TraceOption() const { return m_TraceOption; }
    void SetTraceOption(TraceOptionValues value);
    /// The trace file (appended to, created with mode 0600). Default: absent.
    const OptionalString& TraceFileName() const { return m_TraceFileName; }
    void SetTraceFileName(OptionalString value);
    /// Read-only, from the engine: the Windows Sockets number of the last failed
    /// socket operation (10061 refused, 10054 reset, 11001 host not found, ...), or
    /// -1 after a time-out or the end of the stream. Default 0.
    int32_t LastSockError() const;
    /// Read-only, from the engine: errno of the last output file that could not
    /// be opened. Default 0.
    int32_t LastOSError() const;
    /// Read-only, from the engine: the path (UTF-8) of the file the last successful
    /// SaveAttachment wrote, DocOutFilePath's folder and the name actually used
    /// ("out/x1" for an attachment named "../../etc/x1"); "" until then, and after
    /// a SaveAttachment that failed.
    std::string SavedFilePath() const;
    /// Read-only, from the engine: the server's last failure reply line ("-ERR
    /// ..."), or why the last TLS step failed (OpenSSL's reason, "certificate has
    /// expired", ...), kept until the next one. Default "".
    std::string LastErrorText() const;

    // ---- Session -----------------------------------------------------------------------

    /// Connects and reads the greeting. 0, or 1101 already connected, 1104
    /// RemoteHost empty or not resolved, 1105 RemotePort not positive, 1106 refused
    /// or timed out (LastSockError), 1107 no socket, 1108 no greeting or one not
    /// beginning with "+" (QUIT sent, connection closed).
    int16_t Connect();
    /// Logs in (see AuthType) and reads STAT for the count. 0, or 1121 not
    /// connected, 1122 already authenticated, 1211-1214 (see AuthType), 1123 UserID empty or
    /// holding CR, LF or a zero byte, or USER refused, 1124 Password holding them, or PASS refused,
    /// 1173 APOP refused, 1112 not sent, 1111 no reply. A failing STAT after the login is not an
    /// error.
    int16_t Authenticate();
    /// STAT: MailNum the number of messages (saturated at 32,767), MailSize their
    /// size in bytes. 0, or 1121, 1131 not authenticated, 1112, 1111, 1132 refused.
    int16_t Stat(int16_t& MailNum, int32_t& MailSize);
    /// NOOP. 0, or 1121, 1131, 1112, 1111, 1161 refused.
    int16_t Noop();
    /// RSET: the server forgets the deletions of this session. 0, or 1121, 1131,
    /// 1112, 1111, 1161 refused.
    int16_t Reset();
    /// DELE id (a login is not checked). In partial mode, when `id` represents a
    /// group of fragments, the other fragments are deleted too. 0, or 1121, 1112,
    /// 1111, 1141 refused. The server removes deleted messages at Quit.
    int16_t Delete(int16_t id);
    /// QUIT; then the connection is closed whatever happened, and Connect may be
    /// called again. 0, or 1121 not connected, 1112, 1111, 1133 refused.
    int16_t Quit();

    // ---- Listings ----------------------------------------------------------------------

    /// The LIST lines, "number size" each, in MsgIDList and their number in MsgID.
    /// In partial mode one line per entry of the mail list: a group's
    /// representative number and the sum of its fragments' sizes. A refused LIST
    /// returns 0 with MsgIDList std::nullopt and MsgID 0. 0, or 1121, 1131, 1112,
    /// 1111, 1132 a line was lost (MsgIDList std::nullopt), 1171 no memory, 1141 a
    /// TOP refused (partial mode).
    int16_t ListMessageID(int16_t& MsgID, OptionalList& MsgIDList);
    /// One item per message, built from its header (TOP n 1): "n " when Numbering,
    /// "M " or two blanks (MimeMark), in partial mode the mark "p", "P" or a blank,
    /// then ListMailFormat expanded. MsgID receives the number of items. A refused
    /// LIST returns 0 with both left untouched. 0, or 1121, 1131, 1112, 1111, 1132
    /// an item could not be built (MsgIDList std::nullopt).
    int16_t ListMail(int16_t& MsgID, OptionalList& MsgIDList);
    /// The same, count dropped.
    int16_t ListMail(OptionalList& MsgIDList);
    /// One row per message in the first table of `ds` (partial mode plays no part):
    /// for a null `ds` a new set named "mailList" is created and stored in it, and a
    /// set without tables gets the default table "mailList" with the columns
    /// Subject, From, To, Date, Cc, Message-ID, Received. A cell is the text after
    /// the colon of the header field of exactly that name (the blank after the
    /// colon kept; a repeated field keeps its last value). 0, or 1121, 1131, 1112,
    /// 1111, 1132 a row could not be built (the rows so far stay).
    int16_t ListMail(std::shared_ptr<DataSet>& ds);
    /// First stores in `ds` the set (a new unnamed one for a null `ds`) with a new
    /// table "mailList" whose columns are `headerItemList` (name = caption), then
    /// fills it as above. Throws std::invalid_argument when `ds` has a table
    /// "mailList" already or a name repeats. Statuses as above.
    int16_t ListMail(std::shared_ptr<DataSet>& ds, const std::vector<std::string>& headerItemList);
    /// UIDL of one message: uidl is "n id" with Numbering, else "id". 0, or 1121,
    /// 1131, 1112, 1111, 1141 refused, 1175 a reply without the expected space.
    int16_t GetUIDL(int16_t sMsgId, OptionalString& uidl);
    /// UIDL of every message, one entry per line ("n id", or "id" without
    /// Numbering); pCount receives the number. 0, or 1121, 1131, 1112, 1111, 1141
    /// refused, 1142 the listing broke off, 1175 a line without a space. IdList is
    /// untouched after a failure.
    int16_t GetUIDLList(int16_t& pCount, OptionalList& IdList);
    /// The same, count dropped.
    int16_t GetUIDLList(OptionalList& IdList);

    // ---- Retrieval (Pop3Retrieve*.cpp, Pop3Mime*.cpp, Pop3Buffered*.cpp) --------
    // Every retrieval reads the server's response to its final "." line, whatever
    // size the server states, so the next command can follow. Files are written
    // into DocOutFilePath, which is glued to each file name as it stands (end it
    // with "/"). A file name taken from a message is reduced to its last component
    // ("/" and "\" both separate); "", ".", ".." or a name with control characters
    // is replaced by the generated "PART0001.ext" form (the extension from the
    // content-type table, /etc/mime.types or the built-in one, else the subtype).
    // A symbolic link or other non-regular file already in the folder under that
    // name is never followed or written (1154 with LastOSError ELOOP, or 1151).
    // A text part labelled with a charset iconv knows (or ISO-2022-JP) is written
    // as UTF-8, and so is the document of a message without MIME and Base64 text
    // of any charset; binary data, and other text without a charset or with one
    // nobody knows, as it came. DocOutput, Mail fields and listings always get
    // UTF-8: text that names no known charset is read as ISO-2022-JP when it holds
    // an escape, else as UTF-8 where it is valid, else as CP932.

    /// TOP MsgID 1: the header fields, unfolded and with encoded words decoded, one
    /// entry per field with its name ("Subject: ..."), at most 256; HeaderNum the
    /// count. 0, or 1121 not connected, 1131 not logged in, 1112, 1111, 1141
    /// refused (LastErrorText), 1143 the header could not be read (HeaderList left
    /// as it was).
    int16_t RetrieveHeader(int16_t MsgID, int16_t& HeaderNum, OptionalList& HeaderList);
    /// The same, count dropped.
    int16_t RetrieveHeader(int16_t MsgID, OptionalList& HeaderList);
    /// RETR MsgID, written to the output as it arrives. DocOutFilePath must be set
    /// (1155 otherwise, in both modes). With DocOutType tkDocOutFileName the file
    /// DocOutFileName is created empty first (1152 when unset; 1151, 1152, 1153,
    /// 1154 when it cannot be), and receives the document text; with
    /// tkDocOutProperty DocOutput does.
    /// - No MIME-Version: the document text is the header (IncludeHeader), an empty
    ///   line and the body. Mime false, PartCount 0, both lists null.
    /// - A single text part: the document text is the decoded body (after the
    ///   header when IncludeHeader). Mime true, PartCount 0, lists null.
    /// - A single non-text part, or a Content-Disposition other than "inline": the
    ///   decoded body goes to a file of its own (its name, or PART0001.ext);
    ///   PartCount 1, MimeHeader the MIME header lines, BodyFileName the name
    ///   written. A non-text part also puts the message header into the document.
    /// - multipart: the preamble is the document text; every part (nested
    ///   alternative and related containers count as parts) goes to a file, PART%04d
    ///   numbered in order; the first unencoded part's text also lands in DocOutput
    ///   in file mode, and in property mode DocOutput holds the last part that had
    ///   no name of its own.
    /// With MessagePartial tkMsgPartial, a fragment of a split message is retrieved
    /// whole from its first fragment on, in part order, after a partial-aware
    /// listing: 1144 when no listing holds it, 1145 when fragments are missing.
    /// Statuses: 0; 1121; 1131; 1155; 1151-1154; 1144; 1145; 1112; 1111; 1141;
    /// 1142 the header or body could not be read or written; 1156 a multipart
    /// message ended without its closing delimiter (the parts read are written
    /// and reported in the out-parameters).
    int16_t RetrieveMessage(int16_t MsgID, bool& Mime, int16_t& PartCount, OptionalList& MimeHeader,
                            OptionalList& BodyFileName);
    /// The same, part count dropped.
    int16_t RetrieveMessage(int16_t MsgID, bool& Mime, OptionalList& MimeHeader,
                            OptionalList& BodyFileName);
    /// The same, flag and part count dropped.
    int16_t RetrieveMessage(int16_t MsgID, OptionalList& MimeHeader, OptionalList& BodyFileName);
    /// RETR MsgID as raw text (lines unstuffed, each with CR LF; nothing decoded)
    /// into DocOutFileName as its bytes, or into DocOutput as UTF-8 (the text as it
    /// is when it is valid UTF-8, else read as CP932). An empty message changes nothing. 0;
    /// 1121; 1131; 1112; 1111; 1141; 1142 the response broke off; 1151-1154 the
    /// file could not be opened; 1153 a failed write.
    int16_t RetrieveAsText(int16_t MsgID);

    /// RETR MsgID read whole: DocOutput becomes the plain-text body (a single-part
    /// body, Base64 decoded when the header says so, or the first text/plain part
    /// of a multipart message; quoted-printable is not decoded here), read in the
    /// charset its Content-Type names. 0; 1121;
    /// 1131; 1112; 1111; 1141; 1171 out of memory.
    int16_t RetrieveMailBody(int16_t MsgID);
    /// mail becomes a new Mail record of message msgID: Header (decoded), Body,
    /// From, To, Cc, Subject, and one Attachment per named part (content type,
    /// file name, disposition, description, transfer encoding; the contents are
    /// not decoded: use SaveAttachment). 0; 1121; 1131; 1112; 1111; 1141; 1171.
    int16_t RetrieveMail(int16_t msgID, std::shared_ptr<Mail>& mail);
    /// The content types and file names of the named parts of a multipart
    /// message, in order; Count their number. A single-part message: 0, Count 0,
    /// lists left as they were; no named part: both lists null. 0; 1121; 1131;
    /// 1112; 1111; 1141; 1171.
    int16_t GetAttachmentInfo(int16_t sMsgID, int16_t& Count, OptionalList& ContentTypes,
                              OptionalList& FileNames);
    /// The same, count dropped.
    int16_t GetAttachmentInfo(int16_t sMsgID, OptionalList& ContentTypes, OptionalList& FileNames);
    /// Decodes the first part whose file name equals FileName (exactly, as
    /// GetAttachmentInfo lists it) into DocOutFilePath + the name's last
    /// component. 0; 1121; 1131; 1152 FileName absent; 1112; 1111; 1141; 1171;
    /// 1174 the file could not be created; 1176 the message has no boundary or no
    /// such part (not shown); 1153 a failed write.
    int16_t SaveAttachment(int16_t sMsgId, const OptionalString& FileName);

  protected:
    /// Leaves the container; the engine stays until the destructor.
    void Dispose(bool disposing) override;

  private:
    friend class Pop3EngineAccess;

    /// The status a network call returns: drops a lost connection, and gives
    /// 1301 for a cancelled call.
    int16_t Settle(int16_t status) const;

    MessagePartialValues m_MessagePartial = tkMsgSingle;
    ShowErrorMessageValues m_ShowErrorMessage = tkErrorMessageOn;
    DocOutTypeValues m_DocOutType = tkDocOutFileName;
    TraceOptionValues m_TraceOption = tkTraceOff;
    PopAuthTypeValues m_AuthType = tkAuthApop;
    int16_t m_sMessageCount = 0;
    int16_t m_sRemotePort = 110;
    OptionalString m_RemoteHost;
    OptionalString m_UserID;
    OptionalString m_Password;
    OptionalString m_AccessToken;
    bool m_bAllowClearTextAuth = false;
    OptionalString m_ListMailFormat;
    OptionalString m_DocOutFilePath;
    OptionalString m_DocOutFileName;
    OptionalString m_TraceFileName;
    bool m_bMimeMark = true;
    bool m_bPumpMessage = false;
    bool m_bNumbering = true;
    bool m_bIncludeHeader = false;
    int32_t m_lSendTimeOut = 0;
    int32_t m_lReceiveTimeOut = 0;
    int32_t m_lConnectTimeOut = 0;
    SecurityValues m_Security = tkSecurityNone;
    OptionalString m_TlsCAFile;
    bool m_bTlsNoVerify = false;

    std::unique_ptr<Pop3Core> m_pCore;
};

}  // namespace Korvel
