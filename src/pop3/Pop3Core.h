// Pop3Core: the POP3 engine behind one Pop3 component (RFC 1939 with APOP and
// UIDL; RFC 2046 message/partial fragments grouped into whole messages). It holds
// every setting the component mirrors into it, the session state, the work
// buffers and the mail list of split messages.
//
// The engine is split by concern; every operation is a member declared here and
// implemented in the file its section names:
//   Pop3Session.cpp     commands, the reply test, messages and trace, Connect,
//                       Authenticate, Stat, Noop, Reset, Delete, Quit
//   Pop3Tls.cpp         STLS and TLS on connect
//   Pop3Readers.cpp     RecvUntilDot, fixRetrCommand, ReceiveMultiLineMsg
//   Pop3Listing.cpp     ListMessageID, ListMail (string form), GetUIDL, GetUIDLList
//   Pop3ListItem.cpp    MakeFormattedItem, the ListMailFormat language, MakeLengthString
//   Pop3ListTable.cpp   ListMail (table form), add2DT, buildDataSet
//   Pop3MailList.cpp    GetPartialID, the mail list of split messages
//   (retrieval: Pop3Retrieve*.cpp, Pop3Mime*.cpp, Pop3Buffered*.cpp)
//   Pop3Numbers.h       the reply and listing numbers the session and listings read
//
// Statuses are 0 or a message number (1101-1177, pop3/Pop3Status.h); a failure is
// shown once, where it is detected, when m_ShowErrorMessage is nonzero. Counts and
// message numbers that come from the server saturate at 32,767 and are never
// negative; lists grow with the lines actually received, never with a count the
// server states.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <korvel/DataSet.h>
#include <korvel/Mail.h>
#include <korvel/Values.h>

#include "foundation/CString.h"
#include "foundation/Trace.h"
#include "foundation/transport/TlsStream.h"
#include "foundation/transport/Transport.h"
#include "pop3/Pop3Mime.h"
#include "sasl/EngineAuth.h"
#include "sasl/Sasl.h"

namespace Korvel {

/// Size of m_szWorkBuf (m_szLineBuf has the same size, fixed by the POP3 profile).
inline constexpr std::size_t kPop3WorkBufferSize = 16348;
/// Size of m_szGreeting: the greeting is kept to 255 bytes and a zero.
inline constexpr std::size_t kPop3GreetingSize = 256;
/// Longest result of ReceiveMultiLineMsg (m_szLineBuf less its zero byte).
inline constexpr std::size_t kPop3FieldLimit = kPop3WorkBufferSize - 1;
/// Widest field of the ListMailFormat language; a wider one is cut to it.
inline constexpr int32_t kPop3FormatWidthLimit = 1023;
/// Largest count or message number the 16-bit fields hold; larger ones saturate.
inline constexpr int32_t kPop3CountLimit = 32767;

/// The POP3 session states, kept in m_bConnected and m_bAuthenticated and changed
/// only through Pop3Core::EnterState.
enum class Pop3SessionState {
    /// No connection (construction, Quit, a failed Connect).
    Closed,
    /// Connect accepted a "+" greeting; no login yet.
    Connected,
    /// Authenticate's login was accepted.
    Authenticated,
};

/// What a message's Content-Type says about it being a fragment of a split message
/// (RFC 2046 message/partial). A fragment whose number or total is below 1, or
/// whose number is above its total, counts as no fragment (all fields empty).
struct PartialDescription {
    /// The id parameter as written (quotes and a trailing ";" kept); any length.
    std::string id;
    /// Part number, 1 .. total; 0 for no fragment.
    int16_t number = 0;
    /// Total number of parts; 0 for no fragment.
    int16_t total = 0;

    bool IsFragment() const { return total != 0; }
};

/// One entry of the mail list: an ordinary message, or a group of the fragments
/// of one split message.
/// The message numbers of a group's fragments: slot k for fragment k + 1, 0 while
/// missing. Only the fragments that arrived are held, so memory follows what the
/// server sent, whatever total a fragment claims.
class FragmentSlots {
  public:
    /// `total` empty slots.
    void Reset(std::size_t total) {
        m_total = total;
        m_arrived.clear();
    }
    std::size_t size() const { return m_total; }
    bool empty() const { return m_total == 0; }
    /// The message number in `slot`, 0 while missing (or past the total).
    int16_t operator[](std::size_t slot) const {
        const auto found = Find(slot);
        return found != m_arrived.end() && found->first == slot ? found->second : 0;
    }
    /// Puts `message` into `slot` (below the total); 0 empties it.
    void Set(std::size_t slot, int16_t message) {
        const auto found = Find(slot);
        if (found != m_arrived.end() && found->first == slot) {
            if (message == 0) {
                m_arrived.erase(found);
            } else {
                found->second = message;
            }
        } else if (message != 0 && slot < m_total) {
            m_arrived.insert(found, {slot, message});
        }
    }
    /// Empties every slot that holds `message`; false when none did.
    bool Remove(int16_t message) {
        return std::erase_if(m_arrived, [&](const auto& slot) { return slot.second == message; }) >
               0;
    }
    /// Whether every slot is filled.
    bool Full() const { return m_arrived.size() == m_total; }
    /// Whether a slot holds `message`.
    bool Holds(int16_t message) const {
        return std::any_of(m_arrived.begin(), m_arrived.end(),
                           [&](const auto& slot) { return slot.second == message; });
    }
    /// The message numbers that arrived, in slot order.
    std::vector<int16_t> Messages() const {
        std::vector<int16_t> messages;
        for (const auto& slot : m_arrived) {
            messages.push_back(slot.second);
        }
        return messages;
    }
    /// Every slot, 0 for a missing one (for a small total).
    std::vector<int16_t> Dense() const {
        std::vector<int16_t> slots(m_total, 0);
        for (const auto& slot : m_arrived) {
            slots[slot.first] = slot.second;
        }
        return slots;
    }

  private:
    using Arrived = std::vector<std::pair<std::size_t, int16_t>>;
    Arrived::const_iterator Find(std::size_t slot) const {
        return std::lower_bound(m_arrived.begin(), m_arrived.end(), slot,
                                [](const auto& a, std::size_t s) { return a.first < s; });
    }
    Arrived::iterator Find(std::size_t slot) {
        return std::lower_bound(m_arrived.begin(), m_arrived.end(), slot,
                                [](const auto& a, std::size_t s) { return a.first < s; });
    }

    std::size_t m_total = 0;
    Arrived m_arrived;
};

struct MailListEntry {
    /// The partial id of the group; empty for an ordinary message.
    std::string szMsgID;
    /// The ordinary message's number, or the number of the group's first fragment
    /// met in the listing (its representative).
    int16_t sMsgNumber = 0;
    /// The group's total (from its first fragment); 0 for an ordinary message.
    int16_t sPartTotal = 0;
    /// sPartTotal slots: slot k holds the number of fragment k + 1, 0 while missing.
    FragmentSlots pParts;
    /// The sum of the LIST sizes of the fragments met (ListMessageID only);
    /// saturates at INT32_MAX.
    int32_t lSize = 0;
    /// 1 when every slot of pParts is filled; 1 for an ordinary message.
    int32_t bComplete = 0;
    /// Index of the partial mark ("p", "P" or a blank) in the entry's listing item
    /// (ListMail only).
    std::size_t markIndex = 0;

    bool IsGroup() const { return sPartTotal > 0; }
};

/// One listing item built by MakeFormattedItem; `text` empty when the message could
/// not be read.
struct ListingItem {
    std::string text;
    /// Index of the partial mark in `text` (partial mode).
    std::size_t markIndex = 0;
};

class Pop3Core : public Pop3Transport, public EngineTls, public EngineAuth, private TransportSink {
  public:
    Pop3Core();
    Pop3Core(const Pop3Core&) = delete;
    Pop3Core& operator=(const Pop3Core&) = delete;
    /// Frees the mail list; a connection still open is closed without QUIT.
    ~Pop3Core() override;

    // ---- Settings mirrored from the component --------------------------------
    // The transport settings (m_RemoteHost, m_sRemotePort 110, m_lSendTimeOut,
    // m_lReceiveTimeOut, m_lConnectTimeOut, m_bPumpMessage), m_dwLastSockError,
    // m_hSocket, m_bSockInit, m_bConnected and m_szLineBuf (16,348 bytes) are the
    // transport's fields (Transport.h).

    /// Login done; cleared only by Quit (EnterState keeps it within m_bConnected).
    int32_t m_bAuthenticated = 0;
    /// C runtime error number of the last output file that could not be opened.
    int32_t m_dwLastOSError = 0;
    /// UTF-8 path of the file the last successful SaveAttachment wrote.
    std::string m_savedFilePath;
    /// tkMsgPartial (1): fragments of split messages are grouped; tkMsgSingle (0).
    int32_t m_MessagePartial = tkMsgSingle;
    /// Nonzero: show a message box for failures.
    int32_t m_ShowErrorMessage = tkErrorMessageOn;
    /// tkDocOutFileName (1): retrieved text goes to files; tkDocOutProperty (0):
    /// into m_DocOutput.
    int32_t m_DocOutType = tkDocOutFileName;
    /// 0 off, 1 trace to file, 2 trace to file with a time stamp.
    int32_t m_TraceOption = tkTraceOff;
    /// tkAuthApop (1): APOP when the greeting carries a timestamp, else USER/PASS;
    /// tkAuthPlain (0): USER/PASS; 2 to 9 a SASL mechanism (PopAuthTypeValues).
    /// The component starts with the same value.
    int32_t m_AuthType = tkAuthApop;
    /// Messages in the maildrop as last learned (Authenticate, Stat, Delete, the
    /// listings); 0 .. 32,767.
    int16_t m_sMessageCount = 0;
    /// Retrieved message text in property mode; RetrieveMailBody's body.
    CString m_DocOutput;
    /// Mailbox user name and password.
    CString m_UserID;
    CString m_Password;
    /// Item format of ListMail (the "%Name/width" language).
    CString m_ListMailFormat;
    /// Folder and file name of retrieved output.
    CString m_DocOutFilePath;
    CString m_DocOutFileName;
    /// The server's last failure reply line (first byte "-"), without CR LF. Never
    /// cleared when an operation starts or succeeds.
    CString m_LastErrorText;
    /// Trace file path (UTF-8).
    CString m_TraceFileName;
    /// Mark MIME messages with "M" in listing items.
    int8_t m_bMimeMark = 1;
    /// Message numbers in listing items and UIDL results.
    int8_t m_bNumbering = 1;
    /// Put the header before the body text in retrieved output.
    int8_t m_bIncludeHeader = 0;

    // ---- Buffers and listing state ---------------------------------------------

    /// The look-ahead line of ReceiveMultiLineMsg (its first byte 0: none); scratch
    /// line of the listings and of retrieval. Callers zero it before the first
    /// ReceiveMultiLineMsg of a response.
    std::array<char, kPop3WorkBufferSize> m_szWorkBuf{};
    /// Header block of the message being retrieved.
    CString m_HeaderText;
    /// The mail list (partial mode): entries in listing order.
    std::vector<MailListEntry> m_pMailList;
    /// One listing item per mail-list entry (ListMail in partial mode only).
    std::vector<CString> m_MailListItems;
    /// Entries in m_pMailList (saturated at 32,767).
    int16_t m_sMailListCount = 0;
    /// The greeting line (at most 255 bytes), stored by Connect.
    std::array<char, kPop3GreetingSize> m_szGreeting{};
    /// Header field names of the table listing (UTF-8), in column order.
    std::vector<CString> m_HeaderItems;

    // ---- Session (Pop3Session.cpp) ---------------------------------------------

    /// Connects to m_RemoteHost:m_sRemotePort and reads the greeting (ReadGreeting).
    /// 0 Connected; 1101 already connected; 1104 empty host or name not found;
    /// 1105 port not positive; 1106 refused or timed out; 1107 no socket; 1108 no
    /// greeting or one not beginning with "+" ("QUIT" sent, connection closed).
    int16_t Connect();
    /// Reads the greeting after the connection is made and enters Connected: the
    /// step of Connect that a secure-connection layer extends. 0 or 1108.
    int16_t ReadGreeting();

    // ---- TLS (Pop3Tls.cpp) -----------------------------------------------------
    // m_Security, m_TlsCAFile, m_bTlsNoVerify and m_tls are EngineTls's.

    /// Under TLS on connect, the handshake right after the connection is made.
    /// 0 (nothing to do, or TLS is on); 1201, 1202, 1203 after closing.
    int16_t SecureBeforeGreeting();
    /// Under STARTTLS required, after the greeting: CAPA lists STLS (or CAPA is
    /// refused), STLS answered "+OK", no byte after that reply, the handshake.
    /// 0; 1111, 1112, 1201-1206 after closing the connection.
    int16_t SecureAfterGreeting();
    /// The handshake over the connection, its failure mapped to 1201-1203 / 1206.
    int16_t HandshakeTls();
    /// A TLS step failed: shows `status`, keeps `reason` in m_LastErrorText,
    /// sends QUIT when `sayQuit`, closes the connection and returns `status`.
    int16_t AbandonSecureConnect(int16_t status, std::string_view reason, bool sayQuit);
    /// The CAPA or STLS exchange broke (1111 or 1112): the same without QUIT.
    int16_t AbandonBrokenExchange(int16_t status, std::string_view reason);
    /// Logs in: APOP when m_AuthType is tkAuthApop and the greeting holds a
    /// timestamp ("<" and a later ">"), else USER and PASS; then STAT for the count.
    /// 0 Authenticated; 1121; 1122 already; 1123 UserID empty or holding CR, LF or
    /// a zero byte, or USER refused; 1124 Password holding them, or PASS refused;
    /// 1173 APOP refused; 1211-1214 (LoginWithSasl); 1112; 1111. A failing STAT
    /// is not an error.
    int16_t Authenticate();
    /// Sends CAPA and reads its listing into `capabilities` (one line each);
    /// `listed` false when CAPA was refused. 0, 1112, 1111.
    int16_t ReadCapabilities(std::vector<std::string>& capabilities, bool& listed);
    /// The SASL mechanism of m_AuthType (CAPA read to check it is offered, or to
    /// choose for tkAuthAuto); when there is none, `refusal` says why: 1212 it
    /// would reveal its secret without TLS (nothing sent), 1124 its secret not
    /// set, 1211 not offered, or CAPA's 1112 / 1111.
    std::optional<Sasl::Mechanism> ChooseSaslMechanism(int16_t& refusal);
    /// AUTH with ChooseSaslMechanism's mechanism, the failure shown. 0, 1211-1214,
    /// 1124 refused, 1112, 1111.
    int16_t LoginWithSasl();
    /// STAT: MailNum the count (also m_sMessageCount), MailSize the size. 0; 1121;
    /// 1131; 1112; 1111; 1132 refused.
    int16_t Stat(int16_t& MailNum, int32_t& MailSize);
    /// NOOP / RSET. 0; 1121; 1131; 1112; 1111; 1161 refused.
    int16_t Noop();
    int16_t Reset();
    /// DELE id (connected suffices). 0 (the count goes down by one; in partial mode
    /// the sibling fragments of a group's representative are deleted too and the
    /// mail list updated); 1121; 1112; 1111; 1141 refused.
    int16_t Delete(int16_t id);
    /// QUIT, then in every case the session is torn down (socket closed, flags
    /// cleared, mail list freed). 0; 1121; 1112; 1111; 1133 refused.
    int16_t Quit();

    /// Runs one public method. Memory that cannot be had anywhere inside it
    /// gives 1171 (shown) instead of an exception, and the connection is closed:
    /// the rest of a response cut short cannot be told from the next one.
    template <typename Method>
    int16_t Guarded(Method method) {
        try {
            return method();
        } catch (const std::bad_alloc&) {
            return AbandonAfterNoMemory();
        }
    }
    int16_t AbandonAfterNoMemory() noexcept;

    /// The next line of a multi-line response (ReceiveMsg). When none can be had (end of
    /// stream, silence, a line past the transport's bound), the connection is
    /// closed: the rest of the response would otherwise be read as the answer to
    /// the next command.
    const char* ReceiveLine();

    Pop3SessionState SessionState() const;
    /// The one place that sets m_bConnected and m_bAuthenticated.
    void EnterState(Pop3SessionState state);

    /// 1121 unless connected; with `needsLogin` also 1131 unless authenticated;
    /// the failure is shown. 0 when the operation may run.
    int16_t CheckSession(bool needsLogin);

    /// Sends `line` and CR LF (none when the line is longer than two bytes and
    /// already ends in CR LF), traced as two entries. 0 or 1112 (shown once).
    int16_t SendMsg(std::string_view line);
    /// SendMsg for a line carrying a secret: its trace entry shows "****" there.
    int16_t SendSecretMsg(std::string_view line, TraceSecret secret);
    /// Formats into m_szLineBuf (at most 1,023 bytes) and sends it with SendMsg.
    /// Only for numbers: text from a host or server goes through SendMsg.
    int16_t SendFormatMsg(const char* format, ...) __attribute__((format(printf, 2, 3)));
    /// Sends `command` and reads the one-line reply into `reply`. 0; 1112 (shown);
    /// 1111 (not shown: the caller decides).
    int16_t Exchange(std::string_view command, const char*& reply);
    /// Exchange, then the reply test: a failure reply is stored in m_LastErrorText
    /// and gives `refusedStatus`. Shows only what Exchange shows.
    int16_t JudgedExchange(std::string_view command, int16_t refusedStatus, const char*& reply);
    /// The reply test: a line whose first byte is "-" is a failure.
    static bool IsFailureReply(const char* reply) { return reply != nullptr && reply[0] == '-'; }
    /// The terminator line of a multi-line response: "." alone (CR LF removed).
    static bool IsTerminator(const char* line, std::size_t length) {
        return length == 1 && line[0] == '.';
    }
    /// Stores a failure reply line in m_LastErrorText.
    void RecordFailureReply(const char* reply);
    /// False when `value` holds CR, LF or a zero byte.
    static bool IsCommandSafe(std::string_view value);
    /// The first blank-separated token after the first three bytes of `reply`
    /// ("+OK 3 1200": 3), read as a decimal number, saturated to 0 .. 32,767.
    static int16_t CountAfterStatus(const char* reply);

    /// Shows `MessageID` when m_ShowErrorMessage is nonzero: 1106 and 1112 with
    /// m_dwLastSockError, 1154 with m_dwLastOSError, every other number with 0.
    void ErrorMessage(int32_t MessageID);
    /// Appends one entry to m_TraceFileName when m_TraceOption is 1 or 2.
    void TraceOut(std::string_view text);
    /// Messages shown since construction (a caller compares before and after a step
    /// to report a failure once).
    int32_t MessagesShown() const { return m_nMessagesShown; }

    // ---- Readers of multi-line responses (Pop3Readers.cpp) ----------------------

    /// Collects a dot-terminated response line by line into `buffer`: each line and
    /// CR LF, the terminator line "." CR LF included, not unstuffed. 0 once the
    /// terminator was read; 1111 when the connection failed before it (what arrived
    /// stays in `buffer`); 1171 when memory ran out (`buffer` emptied). Shows
    /// nothing.
    int16_t RecvUntilDot(std::string& buffer);
    /// After a response was read by byte count into buffer[0, length), reads and
    /// drops what is left of it up to its terminator CR LF "." CR LF (or a CR LF
    /// "-ERR", or a failed read). Reports nothing.
    void fixRetrCommand(const char* buffer, std::size_t length);
    /// The next header field of a header block arriving line by line: unfolded,
    /// encoded words decoded (or ISO-2022-JP converted) into m_szLineBuf, cut to
    /// 16,347 bytes. bflag is 0 when the field ends the block (an empty line or
    /// "." came) and 1 when more may follow. Returns the empty line or "." itself
    /// at the end, and null when a line could not be read (bflag 0).
    char* ReceiveMultiLineMsg(int32_t& bflag);
    /// Zeroes m_szWorkBuf: no look-ahead line (before a new response's header).
    void ResetHeaderReader();
    /// The last line ReceiveMultiLineMsg read or returned was the terminator ".",
    /// or a read failed: nothing of the response is left to read.
    bool ResponseEnded() const { return m_bResponseEnded; }
    /// Reads and drops lines up to the line that is exactly "." (or a failure).
    /// False when the response broke off before its terminator (the connection
    /// is then closed, see ReceiveLine).
    bool DrainResponse();
    /// Unless the response has ended, DrainResponse; false when it broke off.
    bool FinishResponse();

    // ---- Listings (Pop3Listing.cpp, Pop3ListItem.cpp, Pop3ListTable.cpp) -----------

    /// The LIST lines ("3 1200" each) in MsgIDList and their number in MsgID; in
    /// partial mode one line per mail-list entry ("number size", sizes summed).
    /// A refused LIST: 0, MsgIDList nullopt, count 0. 0; 1121; 1131; 1112; 1111;
    /// 1132 a line lost (MsgIDList nullopt); 1171; GetPartialID's statuses.
    int16_t ListMessageID(int16_t& MsgID, OptionalList& MsgIDList);
    /// One listing item per message (MakeFormattedItem), or per mail-list entry in
    /// partial mode. A refused LIST: 0, out-parameters untouched, count 0. 0; 1121;
    /// 1131; 1112; 1111; 1132 an item could not be built (MsgIDList nullopt).
    int16_t ListMail(int16_t& MsgID, OptionalList& MsgIDList);
    /// One row per message in the first table of pDs (a new set "mailList" when
    /// null; the default table when it holds none). 0; 1121; 1131; 1112; 1111;
    /// 1132 a row could not be built (the rows so far stay).
    int16_t ListMail(std::shared_ptr<DataSet>& pDs);
    /// pDs (an unnamed new set when null) with a new table "mailList" of one
    /// column per name of headerList; m_HeaderItems becomes those names. Throws
    /// std::invalid_argument when the set has a table "mailList" already or a name
    /// repeats.
    std::shared_ptr<DataSet> buildDataSet(std::shared_ptr<DataSet> pDs,
                                          const std::vector<std::string>& headerList);
    /// Adds the default "mailList" table (Subject, From, To, Date, Cc, Message-ID,
    /// Received) and sets m_HeaderItems to those names.
    void buildDefaultDataSet(DataSet& pDs);
    /// "UIDL n": uidl is "n id" when m_bNumbering is set, else "id". 0; 1121; 1131;
    /// 1112; 1111; 1141 refused; 1175 a reply without the space(s).
    int16_t GetUIDL(int16_t sMsgId, std::optional<std::string>& uidl);
    /// "UIDL": one entry per line ("n id", or "id" without numbering). 0; 1121;
    /// 1131; 1112; 1111; 1141; 1142 the listing broke off; 1175 a line without a
    /// space (the rest left unread). On a failure IdList is untouched.
    int16_t GetUIDLList(int16_t& pCount, OptionalList& IdList);

    /// The opening of both ListMail forms: guards, LIST and its status line, then
    /// the message numbers of the listing. A refused LIST sets `refused`,
    /// m_LastErrorText and a count of 0 and returns 0. 0; 1121; 1131; 1112; 1111.
    int16_t ReadListing(std::vector<int32_t>& numbers, bool& refused);
    /// "TOP n 1" and its status line for an item or row. 0; 1112; 1111 (shown);
    /// 1132 (shown) for a refusal.
    int16_t OpenTopResponse(int32_t number);
    /// Reads the rest of a LIST response after its status line: the numbers before
    /// each line's first space, and (when sizes is given) the number after it.
    /// 0, or 1111 (shown) when a line did not arrive.
    int16_t ReadMessageNumbers(std::vector<int32_t>& numbers, std::vector<int32_t>* sizes);
    /// The listing item of message `number` (TOP n 1): prefix and expanded format.
    /// In partial mode `partial` receives the message's partial description.
    /// Returns 0, or the failure (1112, 1111 shown; 1132 shown for a refused TOP;
    /// 1132 not shown when the header broke off); item.text is then empty.
    int16_t MakeFormattedItem(int32_t number, ListingItem& item, PartialDescription* partial);
    /// Expands m_ListMailFormat over `fields` (decoded, UTF-8) and appends it to `out`.
    void ExpandListMailFormat(const std::vector<std::string>& fields, std::string& out) const;
    /// Brings UTF-8 `text` to exactly `length` display columns (Unicode::DisplayColumns):
    /// cut after the last whole cluster that fits, then padded with blanks (so a wide
    /// character that would cross the width becomes a blank).
    static void MakeLengthString(std::string& text, std::size_t length);
    /// One row of message `number` into `table`. 0; 1112; 1111 (shown); 1132 (shown
    /// for a refused TOP; not shown when the header broke off, no row added).
    int16_t add2DT(int32_t number, DataTable& table);

    // ---- Mail list of split messages (Pop3MailList.cpp) ---------------------------

    /// TOP n 1 and the partial description of message n. 0; 1112; 1111 (no status
    /// line, or the header broke off); 1141 refused. Nothing is shown.
    int16_t GetPartialID(int32_t iMessageID, PartialDescription& partial);
    /// Reads the partial description from one decoded header field into `partial`
    /// when the field is a Content-Type of message/partial; false otherwise.
    static bool ParsePartialContentType(std::string_view field, PartialDescription& partial);
    /// Builds the mail list from LIST numbers and sizes (ListMessageID, partial
    /// mode) and MsgIDList from it. 0, or GetPartialID's failure (entries so far stay).
    int16_t ListMessageIDPartial(const std::vector<int32_t>& numbers,
                                 const std::vector<int32_t>& sizes, int16_t& MsgIDNum,
                                 OptionalList& MsgIDList);
    /// Builds the mail list and its items (ListMail, partial mode). 0, or the
    /// status of the item that failed (the mail list is then emptied).
    int16_t ListMailPartial(const std::vector<int32_t>& numbers, int16_t& MailNum,
                            OptionalList& MailList);
    /// Index of the group holding message sMsg, or -1 (also when an ordinary entry
    /// of that number comes first).
    int32_t CheckMailListArray(int32_t sMsg) const;
    /// After DELE of sMsg: DELE for the other fragments of the group sMsg
    /// represents. 0; -1 empty list; 1112; 1111 (a refused DELE is shown as 1141
    /// and the next fragment follows).
    int16_t DeletePartialMessage(int32_t sMsg);
    /// Removes sMsg from the mail list (its slots become 0, its group incomplete;
    /// an ordinary entry is cleared). 0, or -1 for an empty list.
    int16_t DeleteMailListArray(int32_t sMsg);
    /// Frees the mail list and its items.
    void ClearMailListArray();
    /// Files a listed message into the mail list: an ordinary entry, a fragment of
    /// an existing group with the same id and total, or a new group. Returns the
    /// index of the entry and whether it is new.
    std::size_t AddToMailList(int32_t number, const PartialDescription& partial, int32_t size,
                              bool& isNew);

    // ---- Retrieval (Pop3Retrieve*.cpp, Pop3Mime*.cpp, Pop3Buffered*.cpp) --------
    // Pop3Retrieve.cpp: TOP / RETR read line by line; Pop3MimeFields.cpp and
    // Pop3MimeHandlers.cpp: the MIME work strings and the decomposition to files
    // (Pop3Mime.h); Pop3Buffered.cpp: the operations that read a whole response
    // and scan it. Output files go through ReceivedFiles (names reduced to one
    // component, never following a link).

    /// The MIME work strings of the message (and part) being retrieved.
    Pop3MimeFields m_mime;
    /// The message header's transfer encoding as findBoundary read it (upper case).
    std::string m_TransferEncoding;
    /// The host's own DocOutFilePath and DocOutFileName, set with them: the paths
    /// that open files, so that bytes that are not well-formed UTF-8 (which the
    /// engine's copies hold as "?") never change a path.
    std::optional<std::string> m_DocOutFilePathHost;
    std::optional<std::string> m_DocOutFileNameHost;

    /// TOP n 1: the header fields, unfolded and decoded (at most 256). 0; 1121;
    /// 1131; 1112; 1111; 1141 refused; 1143 the header could not be read
    /// (HeaderList and HeaderNum untouched).
    int16_t RetrieveHeader(int16_t MsgID, int16_t& HeaderNum, OptionalList& HeaderList);
    /// RETR n, the header read, and the body written to its output as it arrives
    /// (joined from every fragment in partial mode). 0; 1121; 1131; 1155 no
    /// DocOutFilePath; 1151-1154 the output file; 1144 / 1145 partial mode; 1112;
    /// 1111; 1141; 1142 the header or the body failed; 1156 a multipart message
    /// without its close delimiter (the parts read are reported).
    int16_t RetrieveMessage(int16_t MsgID, bool& Mime, int16_t& PartCount, OptionalList& MimeHeader,
                            OptionalList& BodyFileName);
    /// RETR n as raw text (unstuffed, CR LF line ends) into m_DocOutput or the
    /// document file. 0 (an empty response changes nothing); 1121; 1131; 1112;
    /// 1111; 1141; 1142 the response broke off; 1151-1154; 1153 a failed write.
    int16_t RetrieveAsText(int16_t MsgID);
    /// RETR of a later fragment and its own header skipped. 0 (`emptyFragment`
    /// when the fragment ended before a body); 1112; 1111; 1141 (shown); 1142
    /// (shown) the header broke off.
    int16_t SkipPartialMailHeader(int16_t sMessageID, bool& emptyFragment);

    /// The plain-text body into m_DocOutput. 0; 1121; 1131; 1112; 1111; 1141; 1171.
    int16_t RetrieveMailBody(int16_t MsgID);
    /// Content types and file names of the named parts. 0; 1121; 1131; 1112;
    /// 1111; 1141; 1171.
    int16_t GetAttachmentInfo(int16_t sMsgID, int16_t& Count, OptionalList& ContentTypes,
                              OptionalList& FileNames);
    /// Decodes the part named FileName into DocOutFilePath + its reduced name. 0;
    /// 1121; 1131; 1152 no name; 1112; 1111; 1141; 1171; 1174 the file could not be
    /// opened; 1176 no boundary or no such part; 1153 a failed write.
    int16_t SaveAttachment(int16_t sMsgId, const std::optional<std::string>& FileName);
    /// A new Mail record of message msgID. 0; 1121; 1131; 1112; 1111; 1141; 1171.
    int16_t RetrieveMail(int16_t msgID, std::shared_ptr<Mail>& mail);

    /// The boundary of the message header at `text` ("" when none); sets
    /// m_TransferEncoding.
    CString findBoundary(const char* text);

  private:
    // TransportSink: the transport's trace entries and failure messages.
    void TraceTransport(std::string_view text) override;
    void ShowTransportMessage(int16_t number, int32_t argument) override;

    /// The greeting could not be read or was refused: 1108, "QUIT", close.
    int16_t RefuseGreeting();
    /// Sends "QUIT" on a session being torn down after an error already shown: a
    /// QUIT that cannot be sent to a server that has gone shows no second message.
    void SendQuitQuietly();
    /// Shows 1112 unless the transport has (it does for a socket error).
    void ReportSendFailure(int32_t shownBefore);
    /// The APOP timestamp of m_szGreeting ("<" through the first ">" after it), or
    /// empty.
    std::string ApopTimestamp() const;
    int16_t LoginWithApop(const std::string& timestamp);
    int16_t LoginWithUserPass();
    /// A one-line command whose refusal is `refusedStatus`: send, then ReadStatusLine.
    /// The caller guards the session.
    int16_t SimpleCommand(std::string_view command, int16_t refusedStatus);
    /// Reads a status line: 0, 1111, or `refusedStatus` for a failure reply (shown;
    /// m_LastErrorText set).
    int16_t ReadStatusLine(int16_t refusedStatus);
    /// Shows `status` unless it is 0 or 1112 (SendMsg showed that one); returns it.
    int16_t ShowFailure(int16_t status);
    /// Reads the next line for ReceiveMultiLineMsg; marks the end of the response.
    const char* NextHeaderLine(std::size_t& length);

    // Retrieval helpers (Pop3Retrieve.cpp, Pop3Buffered.cpp).
    class RetrievalSource;
    /// m_dwLastOSError and the shown file-error status of `error`.
    int16_t ShowOutputFileError(int error);
    /// Creates (empties) the document file before anything is read. 0, 1152 or
    /// the file-error status.
    int16_t PrepareDocumentFile();
    /// One header block: each field to CheckMIMEHeader and (up to `limit`) into
    /// `fields`; `ended` when the block ended the response. A fragment's own header
    /// (`fragmentHeader`) leaves out its Content- and MIME-Version fields, which
    /// describe the fragment rather than the joined message. 0 or 1142.
    int16_t ReadHeaderBlock(std::vector<std::string>& fields, std::size_t limit, bool& ended,
                            bool fragmentHeader);
    /// Ends the header at `first`, a line that is no header field: it and the
    /// look-ahead line become m_bodyLinesAhead; `ended` when the look-ahead is
    /// the terminator.
    void TakeBodyLinesAhead(std::string_view first, bool& ended);
    /// The joined message's header: each fragment field replaced by the first
    /// enclosed field of its name, then the enclosed fields not used.
    static void MergeHeaderBlocks(const std::vector<std::string>& outer,
                                  const std::vector<std::string>& inner, std::string& text);
    int16_t DispatchBody(int32_t group, bool ended, bool& Mime, int16_t& PartCount,
                         OptionalList& MimeHeader, OptionalList& BodyFileName);
    /// RETR n read whole to its terminator into `buffer`. 0 or the failure (shown).
    int16_t ReadWholeResponse(int16_t MsgID, bool dashOnlyFails, std::string& buffer);

    PendingTraceSecret m_traceSecret;

    /// What the next received line is (NoteReceivedLine): nothing special, the
    /// status line of a command, or that of a RETR / TOP, whose data is then
    /// reported as a Retrieve transfer.
    enum class ReplyAwaited { None, Status, RetrieveStatus };
    ReplyAwaited m_replyAwaited = ReplyAwaited::None;
    /// The command awaited is RETR (its status line states the message's size).
    bool m_bRetrieveWhole = false;
    /// Keeps the status line as the last reply; starts and ends the Retrieve
    /// progress report.
    void NoteReceivedLine(std::string_view line);
    /// Before `line` is sent: the line after it is its status line.
    void AwaitReplyTo(std::string_view line);
    int32_t m_nMessagesShown = 0;
    /// The whole look-ahead line (m_szWorkBuf keeps its first bytes), valid while
    /// m_szWorkBuf[0] is not 0.
    std::string m_lookAhead;
    /// Body lines the header reader took (a line that is no header field and the
    /// look-ahead after it); the next retrieval source returns them first.
    std::vector<std::string> m_bodyLinesAhead;
    /// The mbox "From " line that began the header block was skipped.
    bool m_fromLineSkipped = false;
    bool m_bResponseEnded = false;
};

}  // namespace Korvel
