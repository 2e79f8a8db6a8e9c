// Imap4: the component through which a host program reads and manages mail on an
// IMAP4rev1 server (RFC 3501).
//
//     Korvel::Imap4 imap;
//     imap.SetRemoteHost("imap.example.jp");
//     imap.SetUserID("taro");
//     imap.SetPassword("secret");
//     if (imap.Connect() == 0 && imap.LogIn() == 0) {
//         imap.SetMailBoxName("INBOX");
//         if (imap.SelectMailBox() == 0) {
//             int32_t messages = imap.NumOfMails();
//             ...
//         }
//         imap.LogOut();
//     }
//
// Strings are UTF-8, inside the library too; no character is lost. Mailbox names
// cross the wire in IMAP's modified UTF-7 ("日本" is "&ZeVnLA-", "😀" is
// "&2D3eAA-") both ways. Search words that JIS X 0208 holds go out in
// ISO-2022-JP, any other text under CHARSET UTF-8; received text in any charset
// comes back as its exact Unicode text.
//
// Properties. Each property `Name` has a getter `Name()` and, unless read-only, a
// setter `SetName(value)` that stores the value here and hands it to the engine at
// once. Getters return what was last set here, except the last-error properties
// (which read the engine) and the counts and Result (which the methods named
// below copy back). String properties are std::optional<std::string>: absent
// (std::nullopt) until first set; setting std::nullopt stores "absent" here but
// leaves the engine's value as it was; setting "" clears it.
//
// Statuses. Every method returning int16_t returns 0 for success or a message number
// 2001-2031 (TLS 2101-2106; sign-in 2111-2114; 2201 cancelled). With ShowErrorMessage
// tkErrorMessageOn the failure's message is also shown (once) through the message-box
// hook before the method returns.
//   2001 already connected; 2002 no RemoteHost; 2003 RemotePort 0 or negative;
//   2006 no socket; 2007 host not found; 2008 connection refused or timed out
//   (LastSockError tells which; -1 for the time-out);
//   2009 a send failed or made no progress within SendTimeOut;
//   2010 a receive failed, timed out (ReceiveTimeOut) or the server closed;
//   2011 the server answered BAD, or a value was refused before sending because it
//        holds CR, LF or NUL (user name, password, mechanism, mailbox names, LIST
//        reference and pattern; LastErrorText is then unchanged);
//   2012 / 2013 the server answered NG / NO (LastErrorText holds its text);
//   2014 a response the method reads passed 256 MiB (its data lines and literals
//        together; what one method collects from several responses, such as
//        FetchMail's Result, has the same bound), or a line that is not such a
//        data line (a completion, a response nobody reads) passed 16,383 bytes;
//        the rest of the response is read and dropped, so the next command starts
//        clean. Data lines (SEARCH, FETCH, LIST) have no other limit, and a part
//        FetchMailAttachment writes to a file is streamed, without this bound.
//        Also a command line over 16,383 bytes (nothing sent).
//   2201 the call was cancelled (Cancel): the connection is closed, LastSockError
//        10004, no message shown.
//   Responses nobody asked for (unsolicited FETCH data during NOOP, say) are read
//   and dropped as they come, never kept.
//   2031 the server does not offer what the method needs (Move without MOVE or
//        UIDPLUS, FetchChangedSince without CONDSTORE); nothing was sent for it.
// Out-parameters are assigned on success and left as they were on failure.
//
// After a failure IsConnected() tells what the host can do: BAD, NG and NO
// (2011-2013) leave the session connected and usable; a failed send or receive
// (2009, 2010: the connection reset or closed, a time-out) and a cancellation
// close the connection before the method returns, so IsConnected() is false and
// the host connects again.
//
// Host hooks (Component.h, Session.h). The literals a server sends (a fetched
// message, header, body or part) and the message literal of AppendToMailBox are
// reported to the progress handler as they go (`expected` is the literal's size);
// the log handler gets every entry the trace file gets; Cancel() stops any call
// at once, whatever it waits for, with 2201, and an APPEND literal cut short is
// never completed, so the server stores nothing. Cancellation works on every
// wait of the transport, so a command that waits on the server for long (IDLE)
// is stopped the same way. LastReply() holds the last tagged completion ("OK",
// "NO" or "BAD" and the rest of the line).
//
// Threads: one thread at a time per component; any number of components run on
// different threads at once, each with its own connection and settings. Cancel()
// alone may be called from any thread at any time (see Component.h), and StopIdle
// (which ends an Idle and keeps the connection). The message-box
// handler, the message pump and the message language are process-wide (Platform.h):
// install them before starting threads or while no operation runs, and make the
// handlers safe to call from several threads. The progress and log handlers are the
// component's own and run on the thread of its operation. With PumpMessage on, the
// host's message pump runs inside the calls; a handler must not start another
// operation on the same component.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvel/Component.h>
#include <korvel/Export.h>
#include <korvel/Imap4Values.h>
#include <korvel/Mail.h>
#include <korvel/Values.h>

namespace Korvel {

class Imap4Core;
class Imap4EngineAccess;

/// The IMAP4rev1 component: manages mailboxes and their messages on the server.
/// The opening comment of this header shows a session.
class KORVEL_API Imap4 : public Component {
  public:
    using OptionalString = std::optional<std::string>;
    using OptionalList = std::optional<std::vector<std::string>>;
    using OptionalNumbers = std::optional<std::vector<int32_t>>;

    /// Sets every property to its default and creates the engine. Nothing is sent.
    Imap4();
    /// Finalisation: destroys the engine (an open connection is closed without
    /// LOGOUT) unless Dispose() has done so already.
    ~Imap4() override;
    Imap4(const Imap4&) = delete;
    Imap4& operator=(const Imap4&) = delete;

    /// Explicit disposal: destroys the engine at once (nothing is sent) and
    /// suppresses the finalisation; later calls do nothing. Afterwards the
    /// properties still store values, IsConnected() is false, the last-error
    /// properties read 0 / absent and every method returns 2009 without sending.
    using Component::Dispose;

    // ---- Server and session -----------------------------------------------------

    /// Server host name, dotted IPv4 address or IPv6 literal ("::1", "[::1]"); a
    /// text without letters is used as an address, with no lookup. A name is
    /// looked up for IPv6 and IPv4 addresses, tried as ConnectTimeOut says.
    /// Default: absent (Connect gives 2002).
    const OptionalString& RemoteHost() const { return m_RemoteHost; }
    void SetRemoteHost(OptionalString value);
    /// Server TCP port, 1 to 32767 (0 or negative: Connect gives 2003). Default 143.
    int16_t RemotePort() const { return m_sRemotePort; }
    void SetRemotePort(int16_t value);
    /// User name for LOGIN. Sent as an atom when it is one, else as a quoted string
    /// (or a literal when it holds 8-bit bytes). Default: absent.
    const OptionalString& UserID() const { return m_UserID; }
    void SetUserID(OptionalString value);
    /// Password for LOGIN, written like UserID; the trace shows "****" instead.
    /// Default: absent.
    const OptionalString& Password() const { return m_Password; }
    void SetPassword(OptionalString value);
    /// OAuth 2.0 access token for AUTHENTICATE XOAUTH2 and OAUTHBEARER (obtaining
    /// and refreshing it is the host's business). Never traced. Default: absent.
    const OptionalString& AccessToken() const { return m_AccessToken; }
    void SetAccessToken(OptionalString value);
    /// Let PLAIN, LOGIN, XOAUTH2 and OAUTHBEARER run over a connection without TLS
    /// (their secret then travels readable). Default false.
    bool AllowClearTextAuth() const { return m_bAllowClearTextAuth; }
    void SetAllowClearTextAuth(bool value);
    /// Milliseconds a send may make no progress before it fails with 2009 and
    /// LastSockError -1; 0 or less: no limit. Default 0.
    int32_t SendTimeOut() const { return m_lSendTimeOut; }
    void SetSendTimeOut(int32_t value);
    /// Milliseconds a receive may wait for data before it fails with 2010 and
    /// LastSockError -1 (also bounds a silent server). 0 or less: no limit.
    /// Default 0.
    int32_t ReceiveTimeOut() const { return m_lReceiveTimeOut; }
    void SetReceiveTimeOut(int32_t value);
    /// Milliseconds Connect waits for the connection before 2008 with
    /// LastSockError -1; 0 or less: no limit. When the host has several
    /// addresses, the next is tried after 250 ms while earlier attempts go on (or
    /// at once after one failed; RFC 8305), all within this limit. Default 0.
    int32_t ConnectTimeOut() const { return m_lConnectTimeOut; }
    void SetConnectTimeOut(int32_t value);
    /// Run the host's message pump (at most nine messages) after every send and
    /// every receive. Default false.
    bool PumpMessage() const { return m_bPumpMessage; }
    void SetPumpMessage(bool value);

    // ---- TLS (RFC 8314) ------------------------------------------------------------

    /// tkSecurityStartTls: Connect reads the greeting, asks CAPABILITY
    /// whether STARTTLS is offered, sends "STARTTLS" and, on its OK completion,
    /// runs the TLS handshake (RFC 3501 section 6.2.1); LOGIN then only ever goes
    /// out under TLS. A server that does not offer or refuses STARTTLS fails
    /// Connect, and nothing but CAPABILITY and STARTTLS was sent.
    /// tkSecurityTlsOnConnect: the handshake runs right after the connection is
    /// made, before the greeting (port 993). tkSecurityNone: no TLS; every byte
    /// goes in the clear. Default tkSecurityNone. The handshake offers TLS 1.2 or
    /// later, is bounded as a whole by ConnectTimeOut and in each wait by
    /// ReceiveTimeOut and SendTimeOut, and verifies the server's certificate:
    /// trusted by the system store or TlsCAFile, and issued for RemoteHost (a name,
    /// also sent as SNI, or an IP address). Connect's failures with TLS (the
    /// connection is closed, the reason is in LastErrorText): 2101 the handshake
    /// failed (a protocol failure, a server that is not a TLS server, a time-out
    /// or a server that broke it off: LastSockError -1, or an unreadable
    /// TlsCAFile), 2102 the certificate is not trusted (unknown CA, self-signed,
    /// expired), 2103 it is not issued for RemoteHost, 2104 STARTTLS is not
    /// offered, 2105 STARTTLS was refused (BAD, NO), 2106 the server sent bytes
    /// after its OK to STARTTLS, before the handshake (an injection attempt),
    /// 2009 / 2010 the exchange broke.
    /// Traced: one entry "[TLS <version> <cipher>, certificate verified for
    /// <RemoteHost>]" (or "... NOT verified ..." under TlsNoVerify), then the
    /// protocol lines as before; TLS bytes never reach the trace.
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

    // ---- Messages and trace ---------------------------------------------------------

    /// tkErrorMessageOn shows each failure's message; any other value shows none.
    /// Default tkErrorMessageOn.
    ShowErrorMessageValues ShowErrorMessage() const { return m_ShowErrorMessage; }
    void SetShowErrorMessage(ShowErrorMessageValues value);
    /// Whether the traffic is written to TraceFileName (passwords as "****").
    /// Default tkTraceOff.
    TraceOptionValues TraceOption() const { return m_TraceOption; }
    void SetTraceOption(TraceOptionValues value);
    /// Trace file path (created with mode 0600). Default: absent.
    const OptionalString& TraceFileName() const { return m_TraceFileName; }
    void SetTraceFileName(OptionalString value);

    // ---- Mailbox and message settings -----------------------------------------------

    /// The mailbox SelectMailBox and ExamineMailBox open (and MergePartialMails
    /// appends to). Default "INBOX". A successful CloseMailBox empties the engine's
    /// copy (this property still returns the value last set): set it again before
    /// the next select.
    const OptionalString& MailBoxName() const { return m_MailBoxName; }
    void SetMailBoxName(OptionalString value);
    /// The entry format of ListMail. Default: absent.
    const OptionalString& ListMailFormat() const { return m_ListMailFormat; }
    void SetListMailFormat(OptionalString value);
    /// Where attachments fetched by FetchMailAttachment go: files
    /// (tkDocOutFileName, the default) or Result (tkDocOutProperty).
    DocOutTypeValues DocOutType() const { return m_DocOutType; }
    void SetDocOutType(DocOutTypeValues value);
    /// Directory of attachment files. Default: absent.
    const OptionalString& DocOutFilePath() const { return m_DocOutFilePath; }
    void SetDocOutFilePath(OptionalString value);
    /// Attachment file name used when a part names none. Default: absent.
    const OptionalString& DocOutFileName() const { return m_DocOutFileName; }
    void SetDocOutFileName(OptionalString value);
    /// ListMail entries begin with their position. Default false.
    bool Numbering() const { return m_bNumbering; }
    void SetNumbering(bool value);
    /// ListMail leaves out the Received lines. Default true.
    bool QuickList() const { return m_bQuickList; }
    void SetQuickList(bool value);
    /// Status also sets NumOfMails, NumOfRecents and NumOfUnseen. Default false.
    bool SyncStatusResults() const { return m_bSyncStatusResults; }
    void SetSyncStatusResults(bool value);
    /// Messages are named by UID (RFC 3501 section 2.3.1.1) instead of sequence
    /// number in every message method but MergePartialMails: the commands go as
    /// "UID FETCH", "UID SEARCH", "UID STORE", "UID COPY", "UID MOVE"; sets and
    /// numbers given are UIDs, and ListMail's entries (their Numbering and order),
    /// Search's results and FetchChangedSince's numbers are UIDs. A UID above
    /// 2147483647 cannot be named through the int32_t parameters (a set in text
    /// can). Default false.
    bool UseUid() const { return m_bUseUid; }
    void SetUseUid(bool value);
    /// SelectMailBox and ExamineMailBox ask for CONDSTORE ("SELECT INBOX
    /// (CONDSTORE)", RFC 7162) when the server offers it (CAPABILITY is asked
    /// first when the engine does not know), so that HighestModSeq is filled.
    /// Default false.
    bool CondStore() const { return m_bCondStore; }
    void SetCondStore(bool value);
    /// Milliseconds after which Idle ends its IDLE command and issues a new one
    /// (servers may drop an IDLE after 30 minutes); 1 at least. Default 1,740,000
    /// (29 minutes).
    int32_t IdleRenewInterval() const { return m_lIdleRenewInterval; }
    void SetIdleRenewInterval(int32_t value);
    /// Milliseconds between the NOOPs with which Idle polls a server that does not
    /// offer IDLE; 1 at least. Default 30,000.
    int32_t PollInterval() const { return m_lPollInterval; }
    void SetPollInterval(int32_t value);
    /// Result text of several methods (SelectMailBox, ExamineMailBox, Namespace,
    /// Capablity, CheckMailBox, DecodeText, ...): they replace it. Setting it also
    /// sets the engine's copy, which the next such method replaces. Default: absent.
    const OptionalString& Result() const { return m_Result; }
    void SetResult(OptionalString value);

    // ---- Read-only --------------------------------------------------------------------

    /// Windows Sockets number of the last failed socket call (10061 refused, ...),
    /// -1 after a time-out or the end of the stream. Read from the engine.
    int32_t LastSockError() const;
    /// C runtime error number of the last attachment file that could not be
    /// created. Read from the engine.
    int32_t LastOSError() const;
    /// The path (UTF-8) of the file the last successful FetchMailAttachment wrote
    /// under tkDocOutFileName: DocOutFilePath's folder and the name actually used
    /// ("out/x.exe" for a part named "../../x.exe"). "" until then, and after a call
    /// that wrote no file. Read from the engine.
    std::string SavedFilePath() const;
    /// The last BAD, NG or NO completion from that word on ("NO [TRYCREATE] no
    /// such mailbox" and CR LF); kept across later successes. Read from the engine.
    OptionalString LastErrorText() const;
    /// Counts copied back by SelectMailBox, ExamineMailBox and a synchronised
    /// Status. 0 at first. NumOfUnseen after SelectMailBox or ExamineMailBox is
    /// what the server's "[UNSEEN n]" says: the number of the first unseen message
    /// (0 when none came, for instance when every message is seen), not how many
    /// are unseen; after a synchronised Status it is the count of unseen messages.
    /// For the count in the selected mailbox, Search("UNSEEN").
    int32_t NumOfMails() const { return m_lNumOfMails; }
    int32_t NumOfRecents() const { return m_lNumOfRecents; }
    int32_t NumOfUnseen() const { return m_lNumOfUnseen; }
    /// UIDVALIDITY, UIDNEXT and (with CondStore) HIGHESTMODSEQ of the selected
    /// mailbox, as the server's response codes gave them at SelectMailBox or
    /// ExamineMailBox (read from the engine; 0 when none came or after
    /// CloseMailBox). A UID is only valid together with its UIDVALIDITY: when it
    /// changes, every UID known of the mailbox is void.
    int64_t UidValidity() const;
    int64_t UidNext() const;
    int64_t HighestModSeq() const;
    /// What the server said of the UIDs the last Copy or Move gave (COPYUID, RFC
    /// 4315) and the last AppendToMailBox (APPENDUID): the target mailbox's
    /// UIDVALIDITY (0 when none came), the source UIDs and the new UIDs in the
    /// target, as UID sets in the server's order ("4:6", "101:103"; the n-th UID of
    /// one set became the n-th of the other). Absent when the server sent none
    /// (without UIDPLUS, or a failed command). Read from the engine.
    int64_t CopyUidValidity() const;
    OptionalString CopySourceUids() const;
    OptionalString CopyTargetUids() const;
    int64_t AppendUidValidity() const;
    OptionalString AppendedUids() const;
    /// Declared for compatibility and never filled: always absent. The methods'
    /// out-parameters carry this information.
    const OptionalString& MailHeader() const { return m_MailHeader; }
    const OptionalString& MailBody() const { return m_MailBody; }
    const OptionalList& ContType() const { return m_ContType; }
    const OptionalList& Names() const { return m_Names; }
    const OptionalList& Encodings() const { return m_Encodings; }
    const OptionalNumbers& Sizes() const { return m_Sizes; }
    const OptionalList& MailBoxes() const { return m_MailBoxes; }

    // ---- Session -----------------------------------------------------------------------

    /// Connects to RemoteHost:RemotePort and reads the greeting (any greeting, a
    /// "* BYE" one too, or none, is accepted). 0, 2001-2008.
    int16_t Connect();
    /// "LOGIN UserID Password". 0, 2009-2014.
    int16_t LogIn();
    /// "AUTHENTICATE MechanismName". A name alone that is one of PLAIN, LOGIN,
    /// CRAM-MD5, SCRAM-SHA-1, SCRAM-SHA-256, XOAUTH2, OAUTHBEARER (any case) runs
    /// that mechanism with UserID and Password (AccessToken for the last two):
    /// CAPABILITY first, the mechanism wanted among its "AUTH=" entries (else
    /// 2111, and AUTHENTICATE is not sent), the initial response on the command
    /// line when SASL-IR (RFC 4959) is offered, every challenge answered, every
    /// line of the exchange masked in the trace. PLAIN, LOGIN, XOAUTH2 and
    /// OAUTHBEARER are not sent over a connection without TLS unless
    /// AllowClearTextAuth (2112, nothing sent); 2011 when UserID or the secret is
    /// not set (nothing sent); 2113 a SCRAM server that does not prove it knows
    /// the password; 2114 the token refused (the server's error JSON in
    /// LastErrorText).
    /// Any other text goes as it stands, so a SASL initial response may follow
    /// the name after a blank, masked in the trace; a server challenge ("+") is
    /// answered with "*", which cancels the exchange (2011 from the server's BAD).
    /// 0, 2009-2014, 2111-2114; 2011 for CR, LF or NUL in the text.
    int16_t Authenticate(std::string_view MechanismName);
    /// AUTHENTICATE with the strongest mechanism CAPABILITY offers that can be
    /// used: with AccessToken OAUTHBEARER, XOAUTH2; with Password SCRAM-SHA-256,
    /// SCRAM-SHA-1, CRAM-MD5, PLAIN, LOGIN (the last two, and the token ones,
    /// only under TLS unless AllowClearTextAuth). 2111 when none fits; otherwise
    /// as Authenticate(MechanismName).
    int16_t Authenticate();
    /// "NOOP". 0, 2009-2014.
    int16_t Noop();
    /// "LOGOUT", then the connection is closed. A BAD, NG or NO completion
    /// (2011-2013) keeps the connection; a failed send or receive (2009, 2010)
    /// closes it too, so that Connect can be called again.
    int16_t LogOut();
    /// Whether Connect succeeded and no LogOut closed the connection since, nor a
    /// failed or cancelled send or receive (which closes it).
    bool IsConnected() const;

    // ---- Mailboxes ------------------------------------------------------------------------
    // Mailbox names are sent in modified UTF-7, as an atom when they are one and as
    // a quoted string otherwise ("My Box" goes as "\"My Box\""). A name holding CR,
    // LF or NUL gives 2011 without sending.

    /// "SELECT MailBoxName". The counts and Result are cleared first and filled
    /// from the response ("* 3 EXISTS", "* 1 RECENT", "* OK [UNSEEN 2]", and
    /// Result the untagged lines with CR LF); NumOfMails, NumOfRecents, NumOfUnseen
    /// and Result are copied back even when the command fails. 0, 2009-2014.
    int16_t SelectMailBox();
    /// "EXAMINE MailBoxName" (read-only); as SelectMailBox.
    int16_t ExamineMailBox();
    /// "CREATE NewMailBox". 0, 2009-2014.
    int16_t CreateMailBox(std::string_view NewMailBox);
    /// "DELETE MailBox". 0, 2009-2014.
    int16_t DeleteMailBox(std::string_view MailBox);
    /// "RENAME FromName ToName". 0, 2009-2014.
    int16_t RenameMailBox(std::string_view FromName, std::string_view ToName);
    /// "SUBSCRIBE MailBox" / "UNSUBSCRIBE MailBox". 0, 2009-2014.
    int16_t SubscribeMailBox(std::string_view MailBox);
    int16_t UnsubscribeMailBox(std::string_view MailBox);
    /// "LIST MailBox SearchArg": MailBox is the reference (encoded; absent or
    /// empty sends ""), SearchArg the pattern with the wildcards "*" and "%"
    /// (sent as given, not encoded; absent or empty sends ""). On success Result
    /// is a new list of the names, decoded, in the order received, and Count its
    /// size. A quoted name loses every character other than letters, digits,
    /// Japanese text, blanks and . & - / + _ , ( ) ("[Archive]/Sent Items" comes
    /// back as "Archive/Sent Items"); a name the server sends as a literal is
    /// taken whole. 0, 2009-2014.
    int16_t ListMailBox(const OptionalString& MailBox, const OptionalString& SearchArg,
                        OptionalList& Result, int32_t& Count);
    int16_t ListMailBox(const OptionalString& MailBox, const OptionalString& SearchArg,
                        OptionalList& Result);
    /// "LSUB MailBox SearhArg": the subscribed names; as ListMailBox.
    int16_t ListSubscribed(const OptionalString& MailBox, const OptionalString& SearhArg,
                           OptionalList& Result, int32_t& Count);
    int16_t ListSubscribed(const OptionalString& MailBox, const OptionalString& SearhArg,
                           OptionalList& Result);
    /// "STATUS MailBoxName (MESSAGES RECENT UNSEEN)": on success the three values
    /// of the "* STATUS" response (0 for one it lacks); with SyncStatusResults also
    /// NumOfMails, NumOfRecents and NumOfUnseen. Other untagged lines ("* 4
    /// EXISTS") change nothing. 0, 2009-2014.
    int16_t Status(std::string_view MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                   int32_t& NumOfUnseen);
    /// "STATUS MailBoxName (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)": as the
    /// form above (UNSEEN here is the number of unseen messages), with UIDNEXT and
    /// UIDVALIDITY too (0 for one the response lacks). 0, 2009-2014.
    int16_t Status(std::string_view MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                   int32_t& NumOfUnseen, int64_t& UidNext, int64_t& UidValidity);
    /// "LIST MailBox SearchArg", and "RETURN (SPECIAL-USE)" after it where the
    /// server offers SPECIAL-USE (RFC 6154), so that special-use mailboxes carry
    /// their attribute: Names a new list of the names (decoded from modified
    /// UTF-7, exactly as the server wrote them: quoted names unescaped, literals
    /// whole, so that each can be selected), Attributes a new list of the same
    /// size, each the name's attributes as the server wrote them
    /// ("\HasNoChildren \Sent"; "" for none), Count their number. The
    /// special-use attributes are "\All", "\Archive", "\Drafts", "\Flagged",
    /// "\Junk", "\Sent" and "\Trash". 0, 2011 (CR, LF or NUL in MailBox or
    /// SearchArg), 2009-2014.
    int16_t ListMailBoxAttributes(const OptionalString& MailBox, const OptionalString& SearchArg,
                                  OptionalList& Names, OptionalList& Attributes, int32_t& Count);
    /// "NAMESPACE": Result becomes every response line, the completion included
    /// (copied back whatever the status). 0, 2009-2014.
    int16_t Namespace();
    /// "CAPABILITY": on success Result is the "* CAPABILITY" line and the
    /// completion line, each with CR LF. 0, 2009-2014.
    int16_t Capablity();
    /// "CHECK": on success Result is every response line. 0, 2009-2014.
    int16_t CheckMailBox();
    /// "CLOSE": on success the engine's mailbox name is emptied (see MailBoxName).
    /// 0, 2009-2014.
    int16_t CloseMailBox();
    /// "EXPUNGE". 0, 2009-2014.
    int16_t Expunge();
    /// Converts ISO-2022-JP `Text` into Result as UTF-8, line by line (a line
    /// without ESC is kept when it is UTF-8 and read as Shift-JIS when it is not;
    /// Text itself is only read). 0, or 2016 when memory runs out (not shown).
    int16_t DecodeText(std::string_view Text);
    /// As DecodeText, without a status.
    void DecodeResult(std::string_view DecodedText);

    // clang-format off
    // ---- Messages (Imap4List*, Imap4Fetch*, Imap4Search*, Imap4Store*, Imap4Append*, Imap4Structure*, Imap4Attachment*, Imap4Merge*)
    // clang-format on
    // The message methods are declared here.
    //
    // Messages are addressed by their sequence number in the selected mailbox, or
    // by UID with UseUid.
    // Sequence sets ("1:5", "3,7", "2:*") go into the commands as given; a set
    // holding CR, LF or NUL, or ending in a literal marker such as "{5}", gives
    // 2021 without sending. The other texts that go into a command as given
    // (criteria, store commands, fetch attributes, flags, dates) give 2011 in the
    // same case. 2009-2014 as above for every method. In a selected mailbox the
    // server said is empty (EXISTS 0), a set holding "*" ("1:*") names no message:
    // FetchMail, Store, DeleteMail and Copy then return 0 without sending (Result
    // empty), as ListMail does.

    /// Lists every message of the selected mailbox: one entry per message built
    /// from ListMailFormat ("%Date:/20 %From:/30 %Subject:/40": a field is "%", a
    /// header name with its colon, "/" and a width; the decoded value is cut or
    /// padded with blanks to exactly that many display columns (2 for a wide
    /// character such as 日 or 😀, 1 otherwise: Japanese text takes its Shift-JIS
    /// byte count), never splitting a character or a combining sequence),
    /// preceded by "n " (the message's own number) when Numbering is set, and one
    /// flag value per message: \Deleted 1, \Seen 2, \Recent 4, \Answered 8,
    /// \Flagged 16, \Draft 32 added up (not the ImapFlagsValues numbers). Entries
    /// and flags are in message order, whatever order the server answered in.
    /// With QuickList the Received lines are not fetched. Lines that arrive
    /// between the messages' responses (new mail, expunges, flag changes) change
    /// nothing. A selected mailbox that is empty (the server said EXISTS 0) lists
    /// nothing with 0, without sending a command.
    /// 0; 2015 no ListMailFormat; 2018 a message's header came without data.
    int16_t ListMail(int32_t& NumOfMails, OptionalList& MailList, OptionalNumbers& FlagList);
    int16_t ListMail(OptionalList& MailList, OptionalNumbers& FlagList);
    /// ListMail of the messages of MsgSet only ("9981:10000", "3,7"; UIDs with
    /// UseUid), so that a part of a large mailbox is listed without fetching the
    /// rest: "FETCH MsgSet (FLAGS BODY.PEEK[...])". 0, 2015, 2018, 2021 (an unsafe
    /// set), 2028 (UseUid: a response without its UID).
    int16_t ListMail(std::string_view MsgSet, int32_t& NumOfMails, OptionalList& MailList,
                     OptionalNumbers& FlagList);
    /// ListMail of the newest Count messages: the last Count sequence numbers by
    /// the mailbox's message count (EXISTS), "FETCH 9981:10000 (...)", with UseUid
    /// "FETCH 9981:10000 (UID FLAGS ...)" and the entries numbered by UID. The
    /// whole mailbox when it holds fewer. 0, 2021 (Count below 1, or no mailbox
    /// selected), as ListMail.
    int16_t ListNewestMails(int32_t Count, int32_t& NumOfMails, OptionalList& MailList,
                            OptionalNumbers& FlagList);
    /// "FETCH MsgNumSet Attr" ("1:3", "(FLAGS INTERNALDATE)"): on success Result is
    /// every response as it came, literals included (each up to a NUL byte in it)
    /// and the completion line, undecoded. 0, 2011, 2021.
    int16_t FetchMail(std::string_view MsgNumSet, std::string_view Attr);
    /// Fetches message `msgNum` into a new Mail stored in `m` (also when a step
    /// fails): Header (decoded), From, Subject, To, Cc, the readable Body (the
    /// first text part of a multipart; the text of a message that is none,
    /// decoded by its Content-Transfer-Encoding), each text in its own charset,
    /// and one Attachment (content type, transfer encoding, file name) per named
    /// part of its body structure. 0, 2019.
    int16_t FetchMail(int32_t msgNum, std::shared_ptr<Mail>& m);
    /// The decoded header of message `nMailNo` ("FETCH n (RFC822.HEADER)"); Header is
    /// assigned on success when the header is not empty. 0.
    int16_t FetchMailHeader(int32_t nMailNo, OptionalString& Header);
    /// The text of message `nMailNo` ("FETCH n (RFC822.TEXT)", which sets \Seen),
    /// as UTF-8 (ISO-2022-JP lines converted, other lines taken as UTF-8 where
    /// valid, else as Shift-JIS) but not transfer-decoded; Body is assigned whenever
    /// some text came, also after a failure. 0.
    int16_t FetchMailBody(int32_t nMailNo, OptionalString& Body);
    /// "SEARCH Criteria" ("ALL", "UNSEEN", "SUBJECT 会議"): Results is a new list
    /// of the matching numbers, NumOfResults its size. Criteria holding Japanese
    /// text that JIS X 0208 holds go as "SEARCH CHARSET ISO-2022-JP" with each
    /// Japanese word as a quoted ISO-2022-JP string; criteria holding any other
    /// non-ASCII character ("SUBJECT Звіт", "TEXT 😀") go as "SEARCH CHARSET
    /// UTF-8" with each such word as a literal. A part of the mailbox is searched
    /// with a set among the criteria: "9981:* UNSEEN" (the newest by NumOfMails),
    /// "UID 4000:* FLAGGED". With UseUid "UID SEARCH Criteria" and the results
    /// are UIDs. 0, 2011.
    int16_t Search(std::string_view Criteria, OptionalNumbers& Results, int32_t& NumOfResults);
    int16_t Search(std::string_view Criteria, OptionalNumbers& Results);
    /// "STORE MailNumSet Command" ("+FLAGS (\Seen)", "-FLAGS (\Deleted)"). 0, 2011, 2021.
    int16_t Store(std::string_view MailNumSet, std::string_view Command);
    /// Flags MailNumSet \Deleted; Expunge removes them. 0, 2021.
    int16_t DeleteMail(std::string_view MailNumSet);
    /// "COPY MsgSetNo TargetMailBox" (the name in modified UTF-7). 0, 2011, 2021.
    int16_t Copy(std::string_view MsgSetNo, std::string_view TargetMailBox);
    /// Moves MsgSetNo to TargetMailBox: "MOVE MsgSetNo TargetMailBox" (RFC 6851)
    /// where the server offers MOVE. Elsewhere, where it offers UIDPLUS (RFC
    /// 4315), exactly those messages are copied and removed: their UIDs are learnt
    /// with "FETCH MsgSetNo (UID)" (not with UseUid), then "UID COPY uids
    /// TargetMailBox", "UID STORE uids +FLAGS.SILENT (\Deleted)" and "UID EXPUNGE
    /// uids"; no other message is ever expunged. Neither offered: 2031 and nothing
    /// sent (a plain EXPUNGE would remove other messages flagged \Deleted). The
    /// UIDs given in the target are in CopySourceUids / CopyTargetUids. A set with
    /// "*" in an empty mailbox sends nothing (0). 0, 2011, 2021, 2031; a step that
    /// fails ends the move with its status (after a failed UID STORE or UID
    /// EXPUNGE the copies exist and the originals remain).
    int16_t Move(std::string_view MsgSetNo, std::string_view TargetMailBox);
    /// The messages whose flags (or other metadata) changed since ModSeq (RFC
    /// 7162): "FETCH 1:* (FLAGS) (CHANGEDSINCE ModSeq)" ("UID FETCH" with UseUid):
    /// Numbers a new list of their numbers (UIDs with UseUid) and Flags a new list
    /// of their flag values (as ListMail's), in the order the server answered
    /// (a message it reports twice, as news of another session's change beside
    /// the answer, counts once, with the flags it came with last), Count their
    /// number. ModSeq is usually HighestModSeq as a previous session
    /// kept it; below 0 counts as 0. An empty mailbox: empty lists, nothing sent.
    /// 0, 2031 the server does not offer CONDSTORE (nothing sent), 2028 (UseUid:
    /// a response without its UID).
    int16_t FetchChangedSince(int64_t ModSeq, OptionalNumbers& Numbers, OptionalNumbers& Flags,
                              int32_t& Count);
    /// Waits until the server tells of a change to the selected mailbox (new
    /// messages, expunges, flag changes), at most TimeOut milliseconds (0 or less:
    /// without limit), or until StopIdle is called. With IDLE offered (RFC 2177):
    /// "IDLE", the wait, "DONE" and the completion; after IdleRenewInterval a
    /// longer wait issues a new IDLE. Without it: "NOOP" every PollInterval.
    /// Changes becomes a new list of the responses that told of a change, without
    /// "* " and CR LF, in order ("12 EXISTS", "1 RECENT", "3 EXPUNGE", "5 FETCH
    /// (FLAGS (\Seen))", "VANISHED 4:5"), empty after the time-out or a stop; the
    /// counts and sequence numbers the engine keeps follow them as always. The
    /// connection stays usable. Cancel() from another thread ends it at once with
    /// 2201 and closes the connection (no DONE is sent); StopIdle ends it keeping
    /// the connection. With PumpMessage the host's pump runs every 50 ms
    /// of the wait. Data the changes carry (a literal in a FETCH) is read and
    /// dropped. 0, 2009-2014 (2011 / 2013 the server refused; 2014 a line over
    /// 16,383 bytes during IDLE), 2201.
    int16_t Idle(int32_t TimeOut, OptionalList& Changes);
    /// Ends a running Idle within 50 ms, from any thread (the one call that may
    /// come from another thread while a method runs); Idle then returns 0 with
    /// what came. Called while no Idle runs, it ends the next Idle at once.
    void StopIdle();
    /// Appends MailText (line ends as given; UTF-8 text that JIS X 0208 holds
    /// whole goes in Shift-JIS, any other bytes as given) to MailBoxName
    /// with Flags ("(\Seen)") and DateTime ("\"24-Dec-2026 10:00:00 +0900\"") when
    /// not empty. The text is sent only after the server's "+" go-ahead; a refusal
    /// instead (for instance NO [TRYCREATE]) returns with the text unsent. 0; 2017
    /// empty MailText (nothing sent); 2011; 2029 the server completed the command
    /// (even with OK) without the go-ahead, so the text was never sent.
    int16_t AppendToMailBox(std::string_view MailBoxName, std::string_view Flags,
                            std::string_view DateTime, std::string_view MailText);
    /// The parts of message `nMailNo` from its BODYSTRUCTURE, in order, nested
    /// multiparts flattened into their leaf parts: content type as the server wrote
    /// it ("TEXT/PLAIN"), file name (from the type's name parameter, encoded words
    /// and RFC 2231 forms decoded, or an attachment disposition's filename; else
    /// ""), transfer encoding ("BASE64") and size in bytes ("5000"); nCount their
    /// number. The lists stay untouched when the server sent no structure.
    /// 0; 2019 a structure that cannot be read.
    int16_t FetchMailStructure(int32_t nMailNo, int32_t& nCount, OptionalList& ContType,
                               OptionalList& Names, OptionalList& Encoding, OptionalList& Size);
    int16_t FetchMailStructure(int32_t nMailNo, OptionalList& ContType, OptionalList& Names,
                               OptionalList& Encoding, OptionalList& Size);
    /// Fetches part `PartNo` (1 for the first part of a multipart) of message
    /// `MailNo` and decodes it (Base64, quoted-printable, or text converted from
    /// its charset, any that iconv knows; a text part naming none is read as
    /// ISO-2022-JP, UTF-8 or Shift-JIS line by line). With DocOutType tkDocOutFileName the data go
    /// to a file in DocOutFilePath named by the part, reduced to its last path
    /// component ("../../x.exe" is written as "x.exe"), created without following
    /// a symbolic link; a part without a usable name uses DocOutFileName (as given),
    /// failing that "PART%04d" and the type's extension (no dot when there is
    /// none). Converted text is written as UTF-8, other data as they came. With
    /// tkDocOutProperty, Result is the decoded data as text (up to a NUL byte).
    /// Result is copied back on success. A part the message lacks (PartNo below 1,
    /// refused before sending; NIL; or an empty MIME header with empty data, as
    /// servers answer for a part number past the last) gives 2020 and writes no file.
    /// 0; 2020 no such part; 2022 the file cannot be created
    /// (LastOSError tells why); 2023 writing it failed.
    int16_t FetchMailAttachment(int32_t MailNo, int32_t PartNo);
    /// Rebuilds the message whose message/partial fragments (RFC 2046) are messages
    /// lMailNo, lMailNo + 1, ... in order: fragment 1's header (less its
    /// Content-Type) joined with every fragment's content is appended to
    /// MailBoxName, then the fragments are flagged \Deleted and expunged. Every
    /// fragment must carry its place as its number and fragment 1's id and total;
    /// nothing on the server changes before the joined message is appended.
    /// Other clients may change the mailbox meanwhile: the fragments are found where
    /// the server's EXPUNGE responses moved them and, once found, named by UID
    /// ("UID FETCH", "UID STORE"), so no other message is ever flagged. Only the
    /// fragments are expunged: with UIDPLUS (RFC 4315) by "UID EXPUNGE"; without
    /// it by "EXPUNGE" only when no other message is flagged \Deleted (else 2030).
    /// 0; 2016 no memory; 2021 lMailNo below 1 (nothing sent); 2024 a fragment
    /// without Content-Type; 2025 not message/partial; 2026 a total below 1 or a
    /// fragment with another total; 2027 a fragment out of place, of another
    /// message, or gone (expunged by another client, or past the last number);
    /// 2028 a fragment's data did not come or cannot be read (NIL, a broken
    /// response); 2029 the APPEND was completed without asking for the text; 2014
    /// the joined message is over 1 GiB; 2030 the joined message was appended and
    /// the fragments flagged \Deleted, but left in place because other messages
    /// are flagged \Deleted too and the server has no UIDPLUS (expunge them
    /// yourself once that is safe). lMailNo is a sequence number whatever UseUid
    /// says.
    int16_t MergePartialMails(int32_t lMailNo);

    // ---- End of the message methods --------------------------------------------------

  protected:
    void Dispose(bool disposing) override;

  private:
    friend class Imap4EngineAccess;

    Imap4Core* Core() const { return m_pCore.get(); }
    /// The status a network call returns: drops a lost connection, and gives
    /// 2201 for a cancelled call.
    int16_t Settle(int16_t status) const;
    /// Copies the engine's counts into NumOfMails, NumOfRecents, NumOfUnseen.
    void CopyCountsBack();
    /// Copies the engine's Result text into Result.
    void CopyResultBack();

    std::unique_ptr<Imap4Core> m_pCore;

    OptionalString m_RemoteHost;
    int16_t m_sRemotePort = 143;
    OptionalString m_UserID;
    OptionalString m_Password;
    OptionalString m_AccessToken;
    bool m_bAllowClearTextAuth = false;
    ShowErrorMessageValues m_ShowErrorMessage = tkErrorMessageOn;
    TraceOptionValues m_TraceOption = tkTraceOff;
    OptionalString m_TraceFileName;
    OptionalString m_MailBoxName = std::string("INBOX");
    OptionalString m_ListMailFormat;
    DocOutTypeValues m_DocOutType = tkDocOutFileName;
    OptionalString m_DocOutFilePath;
    OptionalString m_DocOutFileName;
    bool m_bPumpMessage = false;
    bool m_bNumbering = false;
    bool m_bQuickList = true;
    bool m_bSyncStatusResults = false;
    bool m_bUseUid = false;
    bool m_bCondStore = false;
    int32_t m_lIdleRenewInterval = 29 * 60 * 1000;
    int32_t m_lPollInterval = 30 * 1000;
    int32_t m_lSendTimeOut = 0;
    int32_t m_lReceiveTimeOut = 0;
    int32_t m_lConnectTimeOut = 0;
    SecurityValues m_Security = tkSecurityNone;
    OptionalString m_TlsCAFile;
    bool m_bTlsNoVerify = false;
    OptionalString m_Result;
    int32_t m_lNumOfMails = 0;
    int32_t m_lNumOfRecents = 0;
    int32_t m_lNumOfUnseen = 0;
    OptionalString m_MailHeader;
    OptionalString m_MailBody;
    OptionalList m_ContType;
    OptionalList m_Names;
    OptionalList m_Encodings;
    OptionalNumbers m_Sizes;
    OptionalList m_MailBoxes;
};

}  // namespace Korvel
