// Smtp: the component through which a host program sends mail over SMTP.
//
// A host sets the message and connection settings as properties, calls Connect,
// sends one or more messages, and ends the session with Quit:
//
//     Korvel::Smtp smtp;
//     smtp.SetRemoteHost("mail.example.jp");
//     smtp.SetDomainAddress("client.example.jp");
//     smtp.SetFrom("taro@example.jp");
//     smtp.SetTo(std::vector<std::string>{"hanako@example.jp"});
//     smtp.SetSubject("会議の件");
//     smtp.SetDocInput("明日の会議は十時からです。");
//     if (smtp.Connect() == 0) {
//         smtp.SendMessage();
//         smtp.Quit();
//     }
//
// Strings are UTF-8. Inside the library they become Shift-JIS (CP932) text; a
// character CP932 has no code for is sent as "?".
//
// Properties. Each property `Name` has a getter `Name()` and, unless read-only, a
// setter `SetName(value)`. The setter stores the value in the component and hands
// it to the engine at once. Getters return what was last set here; only
// LastSockError and LastOSError read the engine.
// - String properties are std::optional<std::string>; they read as std::nullopt
//   (absent) until first set. Setting std::nullopt stores "absent" here but leaves
//   the value the engine already has; setting "" clears it.
// - List properties (To, MailTo, Cc, Bcc) are std::optional<std::vector<std::string>>.
//   The engine receives the items joined with a single "," (no blanks, no quoting);
//   an empty list gives it the empty text; std::nullopt leaves its value as it was.
//   Note that SetTo({}) passes std::nullopt: write SetTo(std::vector<std::string>{})
//   to clear the list.
//
// Statuses. Every method that returns int16_t returns 0 for success or the number of a
// message of the library's table (101-554; TLS 601-606; 701 cancelled). When
// ShowErrorMessage is on, the failure's message is also shown through the message-box
// hook (SetMessageBoxHandler) before the method returns; a failure is shown once.
// Methods never throw on a protocol or file failure; a string setter throws a
// std::bad_alloc whose what() is "out of memory" only when memory runs out, and the
// constructor throws std::bad_alloc when the engine cannot be created. A string or
// list whose CP932 form is longer than 2 GiB - 1 byte is refused, never cut:
// SendMessage, SendMultiMessage and AttachImage then return 200 (shown) until a value
// that fits is set.
//
// Host hooks (Component.h, Session.h). SendMessage and SendMail report the bytes
// from DATA's go-ahead to the final "." (each fragment of a split message is a
// transfer of its own) to the progress handler; the log handler gets every line
// the trace file gets; Cancel() stops any call at once with 701 (LastSockError
// 10004), closing the connection without the final ".", so that the server
// discards a message cut short. LastReply() holds the server's last reply (the
// refusal, not the reply to the RSET sent after it).
//
// After a failure IsConnected() tells what the host can do: a refusal (any 4xx or 5xx
// reply) leaves the session connected and usable for the next command or message; a
// failed send or receive (111, 112: the connection reset or closed, a time-out, a
// reply longer than allowed) and a cancellation close the connection before the method
// returns, and IsConnected() is false: Connect again. A send that fails inside DATA
// (112) sends nothing more, so the server discards the incomplete message instead of
// delivering it cut short.
//
// Every 4xx or 5xx reply is a refusal of its step. A reply may hold at most 1,000
// lines and 1 MiB; a longer one fails as a lost connection does (111, or 108 for
// the greeting) with LastSockError 10040.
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
#include <korvel/Export.h>
#include <korvel/Mail.h>
#include <korvel/SmtpValues.h>
#include <korvel/Values.h>

namespace Korvel {

class SmtpCore;

/// The SMTP component: composes one message from its properties (or a Mail record)
/// and sends it over SMTP. The opening comment of this header shows a session.
class KORVEL_API Smtp : public Component {
  public:
    using OptionalString = std::optional<std::string>;
    using OptionalList = std::optional<std::vector<std::string>>;

    /// Sets every property to its default and creates the engine.
    Smtp();
    /// Finalisation: destroys the engine (an open connection is closed without
    /// QUIT) unless Dispose() has done so already.
    ~Smtp() override;
    Smtp(const Smtp&) = delete;
    Smtp& operator=(const Smtp&) = delete;

    /// Explicit disposal: destroys the engine at once (an open connection is closed
    /// without QUIT) and suppresses the finalisation. Afterwards the properties
    /// still store values, IsConnected() is false, LastSockError and LastOSError
    /// read 0, Disconnect() returns 0 and every other method returns 121.
    using Component::Dispose;

    // ---- Server and session -----------------------------------------------------

    /// Server host name, dotted IPv4 address or IPv6 literal ("::1", "[::1]"); a
    /// name is looked up for IPv6 and IPv4 addresses, tried as ConnectTimeOut
    /// says. Default: absent (Connect gives 104 until it is set).
    const OptionalString& RemoteHost() const { return m_RemoteHost; }
    void SetRemoteHost(OptionalString value);
    /// Server TCP port, 1 to 32767 (0 or negative: Connect gives 105). Default 25.
    int16_t RemotePort() const { return m_sRemotePort; }
    void SetRemotePort(int16_t value);
    /// The client's domain: the argument of EHLO/HELO, also used in Message-Id and
    /// in the id of split messages. Default: absent (SendMessage gives 171 while it
    /// is empty, 174 when it holds a line break or a zero byte).
    const OptionalString& DomainAddress() const { return m_DomainAddress; }
    void SetDomainAddress(OptionalString value);

    /// Milliseconds a send may make no progress before it fails with 112 and
    /// LastSockError -1; 0 or less: no limit. Default 0.
    int32_t SendTimeOut() const { return m_lSendTimeOut; }
    void SetSendTimeOut(int32_t value);
    /// Milliseconds a receive may wait for data before it fails with LastSockError
    /// -1 (data that keeps arriving is never cut off); 0 or less: no limit.
    /// When the server has closed the connection, the receive fails at once with
    /// LastSockError -1, whatever this is set to. Default 0.
    int32_t ReceiveTimeOut() const { return m_lReceiveTimeOut; }
    void SetReceiveTimeOut(int32_t value);
    /// Milliseconds Connect waits for the connection to be set up before it fails
    /// with 106 and LastSockError -1; 0 or less: no limit. When the host has
    /// several addresses, the next is tried after 250 ms while earlier attempts go
    /// on (or at once after one failed; RFC 8305), all within this limit. Default 0.
    int32_t ConnectTimeOut() const { return m_lConnectTimeOut; }
    void SetConnectTimeOut(int32_t value);
    /// Run the host's message pump (SetMessagePump, at most nine messages) after
    /// every send and every received line. Default false.
    bool PumpMessage() const { return m_bPumpMessage; }
    void SetPumpMessage(bool value);

    // ---- TLS (RFC 3207 STARTTLS, RFC 8314 implicit TLS) ---------------------------

    /// tkSecurityStartTls: Connect reads the greeting, sends "EHLO DomainAddress",
    /// requires STARTTLS in its reply, sends "STARTTLS" and, on its 220 reply,
    /// runs the TLS handshake; the greeting exchange of the first message then
    /// sends EHLO again, under TLS (AUTH only ever goes out there). A server that
    /// does not offer or refuses STARTTLS fails Connect, and nothing but EHLO,
    /// STARTTLS and QUIT has been sent. tkSecurityTlsOnConnect: the handshake runs
    /// right after the connection is made, before the greeting (port 465).
    /// tkSecurityNone: no TLS; every byte goes in the clear. Default tkSecurityNone.
    /// The handshake offers TLS 1.2 or later, is bounded as a whole by
    /// ConnectTimeOut and in each wait by ReceiveTimeOut and SendTimeOut, and
    /// verifies the server's certificate: trusted by the system store or TlsCAFile,
    /// and issued for RemoteHost (a name, also sent as SNI, or an IP address).
    /// Traced: one entry "[TLS <version> <cipher>, certificate verified for
    /// <RemoteHost>]" (or "... certificate NOT verified ..." under TlsNoVerify),
    /// then the protocol lines as before; TLS bytes never reach the trace.
    SecurityValues Security() const { return m_Security; }
    void SetSecurity(SecurityValues value);
    /// A PEM file of CA certificates trusted besides the system store (a private
    /// CA). Default: absent (the system store alone). A file that cannot be read
    /// makes the handshake fail with 601.
    const OptionalString& TlsCAFile() const { return m_TlsCAFile; }
    void SetTlsCAFile(OptionalString value);
    /// true: the server's certificate is not verified at all (chain, dates and
    /// name), so anyone on the path can read and change the session; the trace
    /// says so. For test servers only. Default false.
    bool TlsNoVerify() const { return m_bTlsNoVerify; }
    void SetTlsNoVerify(bool value);

    // ---- Sender and recipients --------------------------------------------------

    /// Sender address, for MAIL FROM and the From line. Default: absent
    /// (SendMessage gives 172 while it is empty, 175 when it holds a line break, a
    /// zero byte, a blank, a TAB, "<" or ">").
    const OptionalString& From() const { return m_From; }
    void SetFrom(OptionalString value);
    /// Sender's display name, in the From line: "From: name <From>", the name quoted
    /// when it holds specials (unless it is exactly one quoted string, so that no
    /// name can add a mailbox), or a non-ASCII name as encoded words (ISO-2022-JP
    /// or UTF-8, see OutgoingCharset) with " <From>" on a continuation line. Default: absent (the
    /// From line is "From: address"; SendMessage gives 193 for a line break or a zero byte).
    const OptionalString& FromName() const { return m_FromName; }
    void SetFromName(OptionalString value);
    /// To addresses (RCPT TO and the To line). An item may be "Name <address>":
    /// RCPT TO takes the text between its last "<" and last ">" (the whole item
    /// when it has no such pair), the To line the items as given. Default: absent
    /// (SendMessage gives 176 for an item holding a line break or a zero byte, or
    /// whose address holds a blank, a TAB, "<" or ">"; so do Cc and Bcc).
    const OptionalList& To() const { return m_To; }
    void SetTo(OptionalList value);
    /// The To property under a second name: MailTo() returns To(), SetMailTo sets To.
    const OptionalList& MailTo() const { return To(); }
    void SetMailTo(OptionalList value) { SetTo(std::move(value)); }
    /// Cc addresses (RCPT TO and the Cc line). Default: absent.
    const OptionalList& Cc() const { return m_Cc; }
    void SetCc(OptionalList value);
    /// Bcc addresses (RCPT TO only, never in the header). Default: absent.
    const OptionalList& Bcc() const { return m_Bcc; }
    void SetBcc(OptionalList value);

    // ---- Message ------------------------------------------------------------------

    /// Subject (Japanese text is sent as ISO-2022-JP encoded words, other non-ASCII
    /// text as UTF-8 ones (OutgoingCharset), each blank kept where it was; long
    /// lines are folded at blanks, never inside a character). Default: absent (no Subject
    /// line; SendMessage gives 193 for a line break or a zero byte).
    const OptionalString& Subject() const { return m_Subject; }
    void SetSubject(OptionalString value);
    /// Extra header lines, "Name: value" each, separated by line breaks. Default:
    /// absent.
    const OptionalString& Header() const { return m_Header; }
    void SetHeader(OptionalString value);
    /// Where the body (or the attachment being added) comes from: the DocInput
    /// text or the file DocInFileName. Default tkDocInProperty.
    DocInTypeValues DocInType() const { return m_DocInType; }
    void SetDocInType(DocInTypeValues value);
    /// Body text, used when DocInType is tkDocInProperty. Default: absent.
    const OptionalString& DocInput() const { return m_DocInput; }
    void SetDocInput(OptionalString value);
    /// Body file, or the file of the attachment being added, when DocInType is
    /// tkDocInFileName. A body file and a text attachment are read as text: UTF-8
    /// when they are valid UTF-8, else Shift-JIS (CP932). Default: absent.
    const OptionalString& DocInFileName() const { return m_DocInFileName; }
    void SetDocInFileName(OptionalString value);
    /// Body as "text/plain" or "text/html". Default tkPlain.
    BodyContentTypeValues BodyContentType() const { return m_BodyContentType; }
    void SetBodyContentType(BodyContentTypeValues value);
    /// Content type of the next attachment or inline image; absent or empty: taken
    /// from the file name's extension. Default: absent (SendMultiMessage and
    /// AttachImage give 193 when it holds a line break or a zero byte).
    const OptionalString& ContentType() const { return m_ContentType; }
    void SetContentType(OptionalString value);
    /// Transfer encoding of attachments: base64 or quoted-printable; also of text
    /// that goes out as UTF-8 (the body, text parts and text attachment files;
    /// see OutgoingCharset), whose line ends are then CR LF. ISO-2022-JP and ASCII
    /// text always goes as 7bit. Default tkCTEBase64.
    ContentTransferEncodingValues ContentTransferEncoding() const {
        return m_ContentTransferEncoding;
    }
    void SetContentTransferEncoding(ContentTransferEncodingValues value);
    /// Content-Description text of the body part of a multipart message and of the
    /// attachments added while it is set (non-ASCII text as encoded words). Default:
    /// absent (SendMultiMessage, and SendMessage with parts pending, give 193 when it
    /// holds a line break or a zero byte).
    const OptionalString& ContentDescription() const { return m_ContentDescription; }
    void SetContentDescription(OptionalString value);
    /// How Japanese attachment file names are written: quoted encoded words with the
    /// RFC 2231 form (name*=, filename*=) beside them (tkBase64Encode), or raw
    /// ISO-2022-JP in quotes (tkTradEncode). A name that goes out as UTF-8
    /// (OutgoingCharset) is always quoted UTF-8 encoded words with its RFC 2231
    /// form (name*=UTF-8''...) beside them. Default tkBase64Encode.
    FnEncodingValues FileNameEncoding() const { return m_FileNameEncoding; }
    void SetFileNameEncoding(FnEncodingValues value);
    /// Whether half-width katakana are widened to full width when text is converted
    /// to ISO-2022-JP. Default tkKanaConv (widened). Under tkKanaNoConv the body
    /// carries a blank for each half-width katakana, and so do encoded words of
    /// header values, while a header word (Subject, FromName, ...) of nothing but
    /// half-width katakana stays raw 8-bit Shift-JIS, which many readers show
    /// wrongly: keep the default for such text.
    HankakuKanaConversionValues CharConvOpt() const { return m_CharConvOpt; }
    void SetCharConvOpt(HankakuKanaConversionValues value);
    /// The charset of every non-ASCII text the message carries: Subject, the
    /// display names of From, To and Cc, the Header lines, ContentDescription,
    /// attachment file names, the body and text parts (ASCII text goes as it is
    /// under every choice). tkCharsetAuto: text whose every character is ASCII, a
    /// half-width katakana or a JIS X 0208 character goes out in ISO-2022-JP as
    /// Japanese mail always has (the Windows forms of ～ ∥ － ￠ ￡ ￢ ― as their
    /// JIS codes), any other text (accents, other scripts, emoji, the CP932-only
    /// characters such as ① or ㈱) in UTF-8: "=?UTF-8?B?...?=" words, RFC 2231
    /// UTF-8 file names, and bodies labelled charset=UTF-8 in the
    /// ContentTransferEncoding. Each header field, name, body and part chooses on
    /// its own text. tkCharsetJis: always ISO-2022-JP, every character JIS X 0208
    /// lacks written "?" (a Shift-JIS file is sent as it stands). tkCharsetUtf8:
    /// always UTF-8. A Mail record and its attachments may choose their own
    /// (Mail::OutgoingCharset). Default tkCharsetAuto.
    OutgoingCharsetValues OutgoingCharset() const { return m_OutgoingCharset; }
    void SetOutgoingCharset(OutgoingCharsetValues value);
    /// tkMsgPartial: SendMessage sends a message whose estimated size (the body as
    /// ISO-2022-JP plus the pending parts) is above 48,032 bytes as numbered
    /// message/partial fragments, each its own transaction on the connection, cut
    /// at line ends after about 48,032 bytes each; a smaller message goes whole.
    /// Each fragment's header has To, Cc, the Subject with " [n/total]" added, the
    /// From line and the Header lines, but no Date or Message-Id. tkMsgSingle:
    /// always whole. Default tkMsgSingle.
    MessagePartialValues MessagePartial() const { return m_MessagePartial; }
    void SetMessagePartial(MessagePartialValues value);
    /// Stored and handed to the engine; no send path reads it. Default 0.
    int16_t PartCount() const { return m_sPartCount; }
    void SetPartCount(int16_t value);
    /// Add a Date line with the local time and zone. Default false.
    bool IncludeDate() const { return m_bIncludeDate; }
    void SetIncludeDate(bool value);
    /// Add a Message-Id line. Default false.
    bool IncludeMessageId() const { return m_bIncludeMessageId; }
    void SetIncludeMessageId(bool value);

    // ---- Delivery status notifications (RFC 3461) -------------------------------

    /// NOTIFY requested for every recipient; any value but tkNoNotify also makes
    /// the session greet with EHLO. NOTIFY, RET and ENVID go out only when the
    /// server's EHLO reply lists DSN (RFC 3461); otherwise the message is sent
    /// without them. Default tkNoNotify.
    DeliveryStatusNotifyValues DeliveryStatusNotify() const { return m_DeliveryStatusNotify; }
    void SetDeliveryStatusNotify(DeliveryStatusNotifyValues value);
    /// RET: headers only (tkNotifyHeader) or the full message (tkNotifyFull).
    /// Default tkNotifyHeader.
    NotifyTypeValues NotifyType() const { return m_NotifyType; }
    void SetNotifyType(NotifyTypeValues value);
    /// ENVID sent (as xtext) with MAIL FROM while DeliveryStatusNotify asks for
    /// notifications. Default: absent (SendMessage gives 193 for a line break or a
    /// zero byte).
    const OptionalString& EnvelopeID() const { return m_EnvelopeID; }
    void SetEnvelopeID(OptionalString value);

    // ---- Authentication (RFC 4954) ----------------------------------------------

    /// The mechanism used when the server offers AUTH and UserID is set with
    /// Password (or AccessToken for XOAUTH2 and OAUTHBEARER). A mechanism missing
    /// from the server's AUTH list is not tried (SendMessage gives 611); PLAIN,
    /// LOGIN, XOAUTH2 and OAUTHBEARER are not sent over a connection without TLS
    /// unless AllowClearTextAuth (612); SCRAM fails with 613 when the server does
    /// not prove that it knows the password. Default tkSmtpAuthNone (never
    /// authenticate).
    SmtpAuthTypeValues SmtpAuthType() const { return m_SmtpAuthType; }
    void SetSmtpAuthType(SmtpAuthTypeValues value);
    /// Authentication user name; with Password also set, the session greets with
    /// EHLO. Default: absent.
    const OptionalString& UserID() const { return m_UserID; }
    void SetUserID(OptionalString value);
    /// Authentication password. It never appears in the trace file or a message
    /// (masked as "****"); note that PLAIN and LOGIN send it unencrypted. Default:
    /// absent.
    const OptionalString& Password() const { return m_Password; }
    void SetPassword(OptionalString value);
    /// OAuth 2.0 access token for XOAUTH2 and OAUTHBEARER (obtaining and refreshing
    /// it is the host's business). It never appears in the trace. Default: absent.
    const OptionalString& AccessToken() const { return m_AccessToken; }
    void SetAccessToken(OptionalString value);
    /// Let PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER run over a connection without TLS
    /// (their secret then travels readable). Default false.
    bool AllowClearTextAuth() const { return m_bAllowClearTextAuth; }
    void SetAllowClearTextAuth(bool value);

    // ---- Diagnostics ----------------------------------------------------------------

    /// Show each failure's message through the message-box hook. Default
    /// tkErrorMessageOn.
    ShowErrorMessageValues ShowErrorMessage() const { return m_ShowErrorMessage; }
    void SetShowErrorMessage(ShowErrorMessageValues value);
    /// Write every line sent and received to TraceFileName, optionally with a time
    /// stamp. Default tkTraceOff.
    TraceOptionValues TraceOption() const { return m_TraceOption; }
    void SetTraceOption(TraceOptionValues value);
    /// The trace file (appended to, created with mode 0600). Default: absent.
    const OptionalString& TraceFileName() const { return m_TraceFileName; }
    void SetTraceFileName(OptionalString value);
    /// Read-only, from the engine: the Windows Sockets number of the last failed
    /// socket operation (10061 connection refused, 10060 timed out, 10054 reset by
    /// the peer, 11001 host not found, ...), or -1 after a time-out or after the
    /// server closed the connection. Kept until the next failure. Default 0.
    int32_t LastSockError() const;
    /// Read-only, from the engine: the C runtime error number (errno) of the last
    /// body or attachment file that could not be opened (2 not found, 13 no
    /// permission, ...). Kept until the next such failure. Default 0.
    int32_t LastOSError() const;
    /// Read-only, from the engine: why the last TLS step failed (OpenSSL's reason,
    /// "certificate has expired", "wrong version number", ..., or the server's
    /// reply to EHLO or STARTTLS that refused TLS). Kept until the next such
    /// failure. Default empty.
    std::string LastErrorText() const;

    // ---- Session ------------------------------------------------------------------

    /// Connects to RemoteHost:RemotePort and reads the server's greeting (all of its
    /// lines when it spans several). Any greeting that is not a 4xx or 5xx reply is
    /// accepted. Returns 0 when connected, or
    /// 101 already connected (the open connection is kept),
    /// 104 RemoteHost empty, or the name could not be resolved,
    /// 105 RemotePort 0 or negative,
    /// 106 the connection was refused or failed (LastSockError: 10061, ...) or did
    ///     not come about within ConnectTimeOut (LastSockError -1),
    /// 107 no socket could be created,
    /// 108 no greeting (also one longer than 1,000 lines or 1 MiB), or a 4xx or
    ///     5xx reply (421, 554, ...) as greeting: "QUIT" is sent and the connection
    ///     closed.
    /// With Security set (the connection is closed after each of these; the reason
    /// is in LastErrorText):
    /// 171 / 174 tkSecurityStartTls with DomainAddress empty / holding a line
    ///     break or a zero byte (nothing sent but QUIT),
    /// 111 / 112 the EHLO or STARTTLS exchange could not be read / sent,
    /// 601 the TLS handshake failed: a protocol failure, a server that is not a
    ///     TLS server, a handshake that did not end within ConnectTimeOut or
    ///     ReceiveTimeOut or that the server broke off (LastSockError -1), or a
    ///     TlsCAFile that cannot be read,
    /// 602 the certificate is not trusted (unknown CA, self-signed, expired, not
    ///     yet valid),
    /// 603 the certificate is not issued for RemoteHost,
    /// 604 the server does not offer STARTTLS (or refuses EHLO),
    /// 605 the server refused STARTTLS with a reply the table has no message for
    ///     (454, ...; shown with the code); a refusal whose code has a message
    ///     (421, 501, 502, 554, ...) returns that code instead,
    /// 606 the server sent bytes after its 220 reply to STARTTLS, before the
    ///     handshake (an injection attempt: nothing of it is read as a reply).
    /// 101, 104 and 105 happen before any network activity.
    int16_t Connect();
    /// Sends NOOP and reads its reply. Returns 0 for any reply that does not begin
    /// with "-" (the reply code is not judged), or 121 not connected, 112 the command
    /// could not be sent, 111 no reply (LastSockError says why), 161 a reply
    /// beginning with "-".
    int16_t Noop();
    /// Sends QUIT and reads its reply; then, whatever happened, discards the pending
    /// attachments and closes the connection. Returns 0, or 121 not connected, 112
    /// the command could not be sent, 111 no reply, 133 a 4xx or 5xx reply.
    int16_t Quit();
    /// Closes the connection at once, sending nothing, in any state. Pending
    /// attachments are kept. Always returns 0.
    int16_t Disconnect();
    /// Whether a connection with an accepted greeting is open (Connect succeeded
    /// and neither Quit nor Disconnect has run since). The socket is not probed:
    /// a connection the server has dropped still counts until Disconnect.
    bool IsConnected() const;

    // ---- Sending ------------------------------------------------------------------

    /// Sends one message composed from the properties, on the open connection. The
    /// first message of a connection greets the server with EHLO (when
    /// DeliveryStatusNotify is set, or UserID and Password both are) or HELO, and
    /// authenticates with SmtpAuthType when the server offers AUTH; later messages
    /// start with MAIL FROM. Then MAIL FROM (RET, ENVID), one RCPT TO per To, Cc and
    /// Bcc address (NOTIFY), DATA, the header (Message-Id, Date, To, Cc, Subject,
    /// From, the Header lines; Japanese text as ISO-2022-JP encoded words, other
    /// non-ASCII text as UTF-8 ones: OutgoingCharset), the MIME header when the
    /// message needs one (non-ASCII text, an HTML body, attachments), the body in
    /// lines of at most 998 bytes converted to ISO-2022-JP (half-width katakana
    /// widened under tkKanaConv, each replaced by a blank under tkKanaNoConv) or,
    /// for a body that goes out as UTF-8, in the lines of ContentTransferEncoding,
    /// the pending attachments, and ".". Every line inside DATA is
    /// dot-stuffed. No recipient is required here: a message without one is
    /// refused by the server at DATA (177). With MessagePartial tkMsgPartial a
    /// large message goes out in fragments (see MessagePartial), each with the
    /// statuses below; fragments accepted before a failure stay delivered.
    ///
    /// Checked before anything is sent:
    /// 121 not connected; 171 DomainAddress empty; 172 From empty; 200 a property
    /// value too long (2 GiB) was set;
    /// 174 DomainAddress, 175 From, 176 a To, Cc or Bcc item holding a line break
    ///     (CR or LF) or a zero byte; 175 From, 176 the address of an item (the
    ///     text between "<" and ">" of "Name <address>") holding a blank, a TAB,
    ///     "<" or ">", which would add parameters to MAIL FROM or RCPT TO;
    /// 193 EnvelopeID, Subject or FromName holding one (and ContentDescription
    ///     while attachments are pending): such values would inject lines into the
    ///     dialogue or the header. The Header property is the one multi-line value:
    ///     its lines are split at CR LF, CR or LF, and empty lines and lines without
    ///     a colon are dropped (they would end the header early);
    /// 152 DocInType tkDocInFileName with DocInFileName empty or no such file;
    /// 151 the body file may not be read (a read-only file is fine); 155 another
    ///     file error (its number is shown; LastOSError holds it after a failed open).
    /// Then:
    /// 112 a command or line could not be sent (inside DATA the connection is then
    ///     closed at once and IsConnected() is false); 111 no reply (LastSockError);
    /// A refusal is any 4xx or 5xx reply; its message is the one numbered by the
    /// reply code, or for a code without a message of its own the general one of
    /// its kind (421 for 42x, 451 other 4xx, 500 for 50x, 550 for 55x, 554 other 5xx):
    /// 174 the server refused EHLO/HELO (the reply code's message shown, RSET sent);
    /// 194 authentication refused (also a mechanism the server does not take, or
    ///     the secret of the mechanism not set); 611 the mechanism not in the
    ///     server's AUTH list (or none for tkSmtpAuthAuto); 612 it would reveal its
    ///     secret without TLS; 613 a SCRAM server did not prove itself; 614 the
    ///     token refused (the server's error JSON in LastErrorText); nothing is
    ///     shown for these, and none of 611, 612 sends anything;
    /// 621 the sender or a recipient address holds non-ASCII characters and the
    ///     server's EHLO reply does not offer SMTPUTF8 (RFC 6531): shown, nothing
    ///     of the message sent (such a message greets with EHLO, and a session
    ///     greeted with HELO greets again with EHLO first). Where SMTPUTF8 is
    ///     offered, MAIL FROM carries the SMTPUTF8 parameter and the header the
    ///     addresses as raw UTF-8 (RFC 6532);
    /// 175 MAIL FROM refused (the reply code's message shown; RSET);
    /// 176 a recipient refused: the first refusal ends the message (message 181
    ///     with the address for 550, the reply code's message otherwise; RSET);
    /// 177 DATA answered with anything but 354 (nothing of the message is sent;
    ///     RSET), or the message refused after "." (message 177 with the code).
    /// 155 also when the file of an attachment or inline image fails, or
    ///     ends before the length it had when it was added, while it is sent, and
    ///     when the body file does so against the length it had when this call
    ///     began (the body file is read through once before MAIL FROM and read
    ///     again while it is measured and sent, never held whole): the
    ///     connection is then closed without a "." (no cut
    ///     message is delivered) and IsConnected() is false; LastOSError holds
    ///     the error number.
    /// 0 the server accepted the message; the pending attachments are released.
    /// After a failure the attachments stay pending and the component stays
    /// connected (except after 112 inside DATA and 155 above).
    /// Where the server's EHLO reply offers PIPELINING (RFC 2920), MAIL FROM, every
    /// RCPT TO and, for a single recipient, DATA go out in one write and their
    /// replies are read in order; the statuses, the messages shown and what is sent
    /// after a refusal (nothing of the message) are the same as one at a time.
    int16_t SendMessage();

    // ---- Attachments and inline images ------------------------------------------
    // A multipart message is sent in several calls: SendMultiMessage for each
    // attachment, AttachImage for each image the HTML body shows, then SendMessage,
    // which writes the pending parts after the body. A part from DocInput is
    // converted when it is added and kept in memory; a part from a file keeps the
    // file open from then on (removing or renaming the file does not matter) and is
    // read and encoded (Base64, quoted-printable, or text converted to ISO-2022-JP)
    // while it is sent, so memory does not grow with the file; a text file is also
    // read through once when it is added, to learn its charset and size. Parts are kept until a
    // send succeeds (which releases every part), Quit, CancelAllMessage or CancelMultiMessage;
    // parts survive a failed send and Disconnect. At most 100 parts can be pending. Parts are
    // numbered from 1 in the order they were added.

    /// Adds an attachment. With DocInType tkDocInFileName the part is the file
    /// DocInFileName: its Content-Type is ContentType, or, when that is empty, the
    /// system's type for the file's extension ("application/octet-stream" for an
    /// unknown one). A text type (text/...) is sent converted to ISO-2022-JP (7bit,
    /// with the file's charset), or, for text that goes out as UTF-8
    /// (OutgoingCharset), as charset=UTF-8 in ContentTransferEncoding; any other
    /// type is encoded with ContentTransferEncoding (Base64 lines of 57 bytes, or
    /// quoted-printable). The file's name (the text after its last "/" or "\") is
    /// given as name= and filename= (a Japanese name as one ISO-2022-JP encoded
    /// word, or raw ISO-2022-JP under tkTradEncode; another non-ASCII name as UTF-8
    /// words), with its RFC 2231 form beside; a path without any "/" gives no name.
    /// ContentDescription, when set, becomes the part's Content-Description. With
    /// DocInType tkDocInProperty the part is the text DocInput, as text/plain (or
    /// text/html for an HTML BodyContentType).
    ///
    /// `pPartNumber` receives the new part's number. `ContType`, when given,
    /// replaces the engine's content type for this and later parts (the
    /// ContentType property itself keeps its value); `ContEncode` "base64" or
    /// "quoted-printable" (exactly so, in lower case) sets the encoding for this
    /// and later parts, any other value leaves it.
    ///
    /// Returns 0, or 121 not connected; 191 100 parts already pending; 193 the
    /// content type, ContentDescription or the file name holding a line break (CR
    /// or LF) or a zero byte; 153 DocInput empty; 152 DocInFileName empty or no such
    /// file; 151 the file may not be read (a read-only file is fine); 155 another
    /// file error (its number is shown; LastOSError holds it after a failed open);
    /// 200 not enough memory (also for a part larger than 2 GiB encoded, and for a
    /// property value or argument longer than 2 GiB). After a
    /// failure the pending parts are as they were.
    int16_t SendMultiMessage(int16_t& pPartNumber, const OptionalString& ContType = std::nullopt,
                             const OptionalString& ContEncode = std::nullopt);
    /// Adds an inline image for an HTML body: the file `fileName` with
    /// "Content-ID: <contentID>" (no such line for an empty id), referred to from
    /// the HTML as "cid:contentID". Its Content-Type follows the rules of
    /// SendMultiMessage (the content type last set by the ContentType property or
    /// a SendMultiMessage call, else the file's extension); it gets a name= but no
    /// Content-Disposition. Images are written only when BodyContentType is
    /// tkHtml; with a plain body they stay pending but unsent. An absent argument
    /// counts as empty. Returns 0, or 121, 191, 152 (empty or missing file), 151,
    /// 155, 200 as SendMultiMessage, and 193 for a content id holding a line break,
    /// a zero byte, "<" or ">" (or a file name or content type holding a line
    /// break).
    int16_t AttachImage(const OptionalString& fileName, const OptionalString& contentID);
    /// Removes pending part `partNumber`; the parts after it move down one number.
    /// Removing the last one makes the next message plain again (no MIME header
    /// unless its text needs one). Returns 0, or 121 not connected, 192 no part of
    /// that number.
    int16_t CancelMultiMessage(int16_t partNumber);
    /// Removes every pending part. Returns 0, or 121 not connected (the parts are
    /// then kept).
    int16_t CancelAllMessage();

    /// Sends one Mail record: its From, To, Cc, Bcc, Subject, BodyContentType and
    /// Body (as DocInput), and each attachment entry whose FileName is set, as a
    /// file part with the entry's ContentType (absent: the type of the file's
    /// extension) and ContentTransferEncoding (see SendMultiMessage; an absent or
    /// null entry, or one without FileName, is skipped). The record's Header,
    /// ContentDescription and ContentDisposition are not used. An absent Subject,
    /// Body, To, Cc or Bcc of the record counts as empty, so that nothing of an
    /// earlier message is sent again; an absent From leaves the From already set.
    /// The record's OutgoingCharset, when set, replaces OutgoingCharset for the
    /// message, and an entry's OutgoingCharset for its part.
    ///
    /// Afterwards every pending part is removed (also the parts added before the
    /// call) and the properties From, To, Bcc, Cc, Subject, BodyContentType,
    /// DocInType, DocInput and OutgoingCharset are set back to what they were; a property that was
    /// absent stays absent, while the engine keeps the record's value for later
    /// sends. DocInFileName keeps the last attachment's file name, and the content
    /// type and encoding of the last attachment stay in effect for later parts.
    ///
    /// Returns 193 for a null record (nothing changes), the first nonzero status
    /// of SendMultiMessage (nothing is sent; 121 when not connected), or the
    /// status of SendMessage.
    int16_t SendMail(const std::shared_ptr<Mail>& mailObject);
    /// Sends the Mail records `mailObjects` in order on the open connection, each
    /// as SendMail sends one (the same properties used, the same parts added and
    /// removed, the same properties set back at the end), each its own
    /// transaction with its own verdict. Where the server's EHLO reply offers
    /// PIPELINING (RFC 2920), the MAIL FROM, RCPT TO and (for a single recipient)
    /// DATA of a record go out in the same write as the "." of the record before
    /// it, so that a message costs one round trip instead of two; this is done for
    /// a record that has no attachment entry with a FileName and passes the
    /// checks of SendMessage before its envelope, while DocInType is not
    /// tkDocInFileName and MessagePartial is tkMsgSingle. Any other record waits
    /// for the verdict on the one before, as SendMail would. The statuses, the
    /// messages shown and the bytes of each message are those of SendMail, with
    /// one difference: a message refused after its "." (177) while the next
    /// record's envelope is already on its way is followed by no abort sequence
    /// (the refusal ended its transaction, and the next has begun).
    ///
    /// `statuses` receives a new list with the status of each record sent or
    /// refused, in order (0 accepted; 193 for a null entry, which sends nothing).
    /// The call stops after a status that leaves the connection unusable (111,
    /// 112, 155 inside DATA, 121, or any status after which IsConnected() is
    /// false) and after a cancelled record (701): the records after it are not sent, so the list is
    /// shorter than `mailObjects` exactly then. When the reply to a "." does not come while the
    /// next envelope is out, the connection is closed (111), so that no late reply can be taken for
    /// another command's.
    ///
    /// Returns 0 when every record was accepted, else the first nonzero status in
    /// `statuses` (121 when not connected, nothing sent).
    int16_t SendMails(const std::vector<std::shared_ptr<Mail>>& mailObjects,
                      std::optional<std::vector<int16_t>>& statuses);

  protected:
    /// Destroys the engine (both for Dispose() and for finalisation), then leaves
    /// the container.
    void Dispose(bool disposing) override;

  private:
    friend class SmtpEngineAccess;

    /// The engine, or null after disposal.
    SmtpCore* Core() const { return m_pCore.get(); }
    /// 121 for a method called after disposal, shown as the settings say.
    int16_t RefuseWithoutEngine() const;
    /// Sets a Mail record's message properties and puts the earlier ones back
    /// when it goes (SendMail, SendMails).
    class RecordProperties;
    /// Adds the parts of a record's attachment entries: 0 or SendMultiMessage's
    /// first failure.
    int16_t AddRecordParts(const Mail& mail);
    /// Removes every pending part while connected.
    void CancelRecordParts();
    /// The parts and SendMessage of one record whose properties are set; the
    /// pending parts are removed afterwards.
    int16_t SendRecord(const Mail& mail);
    /// The status a network call returns: drops a lost connection, and gives 701
    /// for a cancelled call.
    int16_t Settle(int16_t status) const;

    OptionalString m_RemoteHost;
    int16_t m_sRemotePort = 25;
    OptionalString m_DomainAddress;
    OptionalString m_From;
    OptionalString m_FromName;
    OptionalList m_To;
    OptionalList m_Cc;
    OptionalList m_Bcc;
    OptionalString m_Subject;
    OptionalString m_Header;
    DocInTypeValues m_DocInType = tkDocInProperty;
    OptionalString m_DocInput;
    OptionalString m_DocInFileName;
    BodyContentTypeValues m_BodyContentType = tkPlain;
    OptionalString m_ContentType;
    ContentTransferEncodingValues m_ContentTransferEncoding = tkCTEBase64;
    OptionalString m_ContentDescription;
    FnEncodingValues m_FileNameEncoding = tkBase64Encode;
    HankakuKanaConversionValues m_CharConvOpt = tkKanaConv;
    OutgoingCharsetValues m_OutgoingCharset = tkCharsetAuto;
    MessagePartialValues m_MessagePartial = tkMsgSingle;
    int16_t m_sPartCount = 0;
    bool m_bIncludeDate = false;
    bool m_bIncludeMessageId = false;
    DeliveryStatusNotifyValues m_DeliveryStatusNotify = tkNoNotify;
    NotifyTypeValues m_NotifyType = tkNotifyHeader;
    OptionalString m_EnvelopeID;
    SmtpAuthTypeValues m_SmtpAuthType = tkSmtpAuthNone;
    OptionalString m_UserID;
    OptionalString m_Password;
    OptionalString m_AccessToken;
    bool m_bAllowClearTextAuth = false;
    int32_t m_lSendTimeOut = 0;
    int32_t m_lReceiveTimeOut = 0;
    int32_t m_lConnectTimeOut = 0;
    bool m_bPumpMessage = false;
    SecurityValues m_Security = tkSecurityNone;
    OptionalString m_TlsCAFile;
    bool m_bTlsNoVerify = false;
    ShowErrorMessageValues m_ShowErrorMessage = tkErrorMessageOn;
    TraceOptionValues m_TraceOption = tkTraceOff;
    OptionalString m_TraceFileName;

    std::unique_ptr<SmtpCore> m_pCore;
};

}  // namespace Korvel
