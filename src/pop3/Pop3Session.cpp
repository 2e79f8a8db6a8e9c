// The POP3 session (RFC 1939 sections 3 to 7): command lines, the reply test,
// message boxes and trace, the greeting, USER/PASS and APOP, STAT, NOOP, RSET,
// DELE and QUIT.
//
// A reply is one line; a line whose first byte is "-" is a failure, any other a
// success (only the greeting must begin with "+"). A failure reply is kept in
// m_LastErrorText. Values from the host never change a command: a user name or
// password holding CR, LF or a zero byte is refused before anything is sent.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/Unicode.h"
#include "foundation/StatusMessages.h"
#include "platform/Format.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Numbers.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// A line longer than two bytes whose last two bytes are CR LF goes out as it is.
bool EndsInLineBreak(std::string_view line) {
    return line.size() > 2 && line[line.size() - 2] == '\r' && line.back() == '\n';
}

/// The blank-separated tokens after the first three bytes of a reply ("+OK").
std::vector<std::string_view> TokensAfterStatus(const char* reply) {
    std::vector<std::string_view> tokens;
    std::string_view rest(reply != nullptr ? reply : "");
    rest.remove_prefix(std::min<std::size_t>(3, rest.size()));
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && rest[i] == ' ') {
            ++i;
        }
        const std::size_t start = i;
        while (i < rest.size() && rest[i] != ' ') {
            ++i;
        }
        if (i > start) {
            tokens.push_back(rest.substr(start, i - start));
        }
    }
    return tokens;
}

int16_t SaturatedCount(int64_t value) {
    return static_cast<int16_t>(std::clamp<int64_t>(value, 0, kPop3CountLimit));
}

}  // namespace

Pop3Core::Pop3Core() {
    SetSink(this);
}

Pop3Core::~Pop3Core() {
    ClearMailListArray();
    CloseConnection();
}

// ---- Commands -------------------------------------------------------------------

int16_t Pop3Core::SendMsg(std::string_view line) {
    const int32_t shownBefore = m_nMessagesShown;
    AwaitReplyTo(line);
    // The line and its CR LF go out in one write (two trace entries, as two sends
    // would give), so that no command waits on the acknowledgement of its half.
    if (EndsInLineBreak(line)) {
        if (Send(line.data(), static_cast<int32_t>(line.size())) != 0) {
            ReportSendFailure(shownBefore);
            m_traceSecret.Clear();
            return Pop3Status::kSendFailed;
        }
        return 0;
    }
    std::string wire;
    wire.reserve(line.size() + 2);
    wire.append(line).append("\r\n");
    if (SendWithTrace(wire.data(), static_cast<int32_t>(wire.size()), line) != 0) {
        ReportSendFailure(shownBefore);
        m_traceSecret.Clear();
        return Pop3Status::kSendFailed;
    }
    m_traceSecret.Clear();
    TraceOut("\r\n");
    return 0;
}

int16_t Pop3Core::SendSecretMsg(std::string_view line, TraceSecret secret) {
    m_traceSecret.Announce(secret);
    const int16_t status = SendMsg(line);
    m_traceSecret.Clear();
    return status;
}

int16_t Pop3Core::SendFormatMsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Platform::FormatBoundedV(std::span<char>(m_szLineBuf.data(), Platform::kFormatLimit), format,
                             args);
    va_end(args);
    return SendMsg(m_szLineBuf.data());
}

int16_t Pop3Core::Exchange(std::string_view command, const char*& reply) {
    reply = nullptr;
    const int16_t sent = SendMsg(command);
    if (sent != 0) {
        return sent;
    }
    reply = ReceiveMsg();
    return reply != nullptr ? 0 : Pop3Status::kReceiveFailed;
}

void Pop3Core::RecordFailureReply(const char* reply) {
    // A reply's 8-bit text (some servers answer in the user's language) as
    // engine text: UTF-8 where it is valid, else read as CP932.
    const std::string text = HeaderFields::RawTextToEngine(reply);
    m_LastErrorText = CString(text.data(), static_cast<int>(text.size()));
}

bool Pop3Core::IsCommandSafe(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

int16_t Pop3Core::CountAfterStatus(const char* reply) {
    const std::vector<std::string_view> tokens = TokensAfterStatus(reply);
    return tokens.empty() ? 0 : SaturatedCount(LeadingNumber(tokens[0]));
}

void Pop3Core::ReportSendFailure(int32_t shownBefore) {
    if (m_nMessagesShown == shownBefore) {
        ErrorMessage(Pop3Status::kSendFailed);
    }
}

// ---- Messages and trace -----------------------------------------------------------

void Pop3Core::ErrorMessage(int32_t MessageID) {
    if (CancelRequested()) {
        return;  // the host stopped the call: no failure to tell it about
    }
    int32_t argument = 0;
    if (MessageID == Pop3Status::kConnectFailed || MessageID == Pop3Status::kSendFailed) {
        argument = m_dwLastSockError;
    } else if (MessageID == Pop3Status::kFileError) {
        argument = m_dwLastOSError;
    }
    ++m_nMessagesShown;
    StatusMessages::ShowEngineMessage(m_ShowErrorMessage, MessageID, argument,
                                      kMsgBoxIconExclamation);
}

void Pop3Core::TraceOut(std::string_view text) {
    WriteTraceEntry(Hooks(), m_TraceOption, m_TraceFileName, text);
}

void Pop3Core::TraceTransport(std::string_view text) {
    WriteTraceEntry(Hooks(), m_TraceOption, m_TraceFileName, text, m_traceSecret.Take());
    if (Hooks() != nullptr && Hooks()->EntryKind() == LogKind::Received) {
        NoteReceivedLine(text);
    }
}

void Pop3Core::NoteReceivedLine(std::string_view line) {
    // Every line the transport receives passes here (the trace sees them all), so
    // the status line after each command and the end of a retrieved message are
    // found in one place, whichever method reads them.
    if (m_replyAwaited == ReplyAwaited::None) {
        if (line == ".") {
            EndTransfer();
        }
        return;
    }
    const ReplyAwaited awaited = m_replyAwaited;
    m_replyAwaited = ReplyAwaited::None;
    RecordReplyLine(line);
    if (awaited == ReplyAwaited::RetrieveStatus && line.starts_with("+OK")) {
        // RFC 1939: "+OK <octets> octets"; a status line without a size gives 0.
        const std::string status(line);
        const std::vector<std::string_view> tokens = TokensAfterStatus(status.c_str());
        const int64_t octets = tokens.empty() ? 0 : LeadingNumber(tokens[0]);
        BeginTransfer(TransferOperation::Retrieve,
                      m_bRetrieveWhole && octets > 0 ? static_cast<uint64_t>(octets) : 0);
    }
}

void Pop3Core::AwaitReplyTo(std::string_view line) {
    EndTransfer();
    const bool retrieves = line.starts_with("RETR ") || line.starts_with("TOP ");
    m_bRetrieveWhole = line.starts_with("RETR ");
    m_replyAwaited = retrieves ? ReplyAwaited::RetrieveStatus : ReplyAwaited::Status;
}

void Pop3Core::ShowTransportMessage(int16_t number, int32_t argument) {
    ++m_nMessagesShown;
    if (CancelRequested()) {
        return;
    }
    StatusMessages::ShowEngineMessage(m_ShowErrorMessage, number, argument, kMsgBoxIconExclamation);
}

// ---- Session state ---------------------------------------------------------------

Pop3SessionState Pop3Core::SessionState() const {
    if (m_bConnected == 0) {
        return Pop3SessionState::Closed;
    }
    return m_bAuthenticated != 0 ? Pop3SessionState::Authenticated : Pop3SessionState::Connected;
}

void Pop3Core::EnterState(Pop3SessionState state) {
    m_bConnected = state != Pop3SessionState::Closed ? 1 : 0;
    m_bAuthenticated = state == Pop3SessionState::Authenticated ? 1 : 0;
}

int16_t Pop3Core::CheckSession(bool needsLogin) {
    if (m_bConnected == 0) {
        ErrorMessage(Pop3Status::kNotConnected);
        return Pop3Status::kNotConnected;
    }
    if (needsLogin && m_bAuthenticated == 0) {
        ErrorMessage(Pop3Status::kNotAuthenticated);
        return Pop3Status::kNotAuthenticated;
    }
    return 0;
}

// ---- Connect ------------------------------------------------------------------------

int16_t Pop3Core::Connect() {
    const int16_t status = OpenConnection();
    if (status != 0) {
        return status;
    }
    if (const int16_t tls = SecureBeforeGreeting(); tls != 0) {
        return tls;
    }
    if (const int16_t greeting = ReadGreeting(); greeting != 0) {
        return greeting;
    }
    return SecureAfterGreeting();
}

int16_t Pop3Core::ReadGreeting() {
    m_replyAwaited = ReplyAwaited::Status;
    const char* greeting = ReceiveMsg();
    if (greeting == nullptr || greeting[0] != '+') {
        return RefuseGreeting();
    }
    const std::size_t kept = std::min(std::strlen(greeting), kPop3GreetingSize - 1);
    std::memcpy(m_szGreeting.data(), greeting, kept);
    m_szGreeting[kept] = '\0';
    EnterState(Pop3SessionState::Connected);
    return 0;
}

int16_t Pop3Core::RefuseGreeting() {
    ErrorMessage(Pop3Status::kGreetingRefused);
    SendQuitQuietly();
    CloseConnection();
    EnterState(Pop3SessionState::Closed);
    return Pop3Status::kGreetingRefused;
}

void Pop3Core::SendQuitQuietly() {
    const int32_t showErrorMessage = m_ShowErrorMessage;
    m_ShowErrorMessage = 0;
    SendMsg("QUIT");
    m_ShowErrorMessage = showErrorMessage;
}

// ---- Authenticate ------------------------------------------------------------------

std::string Pop3Core::ApopTimestamp() const {
    const std::string_view greeting(m_szGreeting.data());
    const std::size_t open = greeting.find('<');
    if (open == std::string_view::npos) {
        return {};
    }
    // The ">" is looked for after the "<": a ">" before it gives no timestamp.
    const std::size_t close = greeting.find('>', open);
    if (close == std::string_view::npos) {
        return {};
    }
    return std::string(greeting.substr(open, close - open + 1));
}

namespace {

/// A name or password as USER, PASS and APOP have always sent it: its Shift-JIS
/// bytes where Shift-JIS holds it, else its UTF-8 (Unicode::LegacyWireText).
std::string WireText(const CString& text) {
    return Unicode::LegacyWireText(
        std::string_view(text, static_cast<std::size_t>(text.GetLength())));
}

}  // namespace

int16_t Pop3Core::Authenticate() {
    if (m_bConnected == 0) {
        ErrorMessage(Pop3Status::kNotConnected);
        return Pop3Status::kNotConnected;
    }
    if (m_bAuthenticated != 0) {
        ErrorMessage(Pop3Status::kAlreadyAuthenticated);
        return Pop3Status::kAlreadyAuthenticated;
    }
    const std::string_view user(m_UserID, static_cast<std::size_t>(m_UserID.GetLength()));
    const std::string_view password(m_Password, static_cast<std::size_t>(m_Password.GetLength()));
    if (user.empty() || !IsCommandSafe(user)) {
        ErrorMessage(Pop3Status::kUserRefused);
        return Pop3Status::kUserRefused;
    }
    if (!IsCommandSafe(password)) {
        ErrorMessage(Pop3Status::kPasswordRefused);
        return Pop3Status::kPasswordRefused;
    }

    const std::string timestamp = ApopTimestamp();
    int16_t login = 0;
    if (m_AuthType >= tkAuthSaslPlain) {
        login = LoginWithSasl();
    } else if (m_AuthType == tkAuthApop && !timestamp.empty()) {
        login = LoginWithApop(timestamp);
    } else {
        login = LoginWithUserPass();
    }
    if (login != 0) {
        return login;
    }

    // The count; a STAT that fails or goes unanswered leaves it and is no error,
    // so nothing about it is shown either.
    const int32_t showErrorMessage = m_ShowErrorMessage;
    m_ShowErrorMessage = 0;
    const char* reply = nullptr;
    if (Exchange("STAT", reply) == 0 && !IsFailureReply(reply)) {
        m_sMessageCount = CountAfterStatus(reply);
    }
    m_ShowErrorMessage = showErrorMessage;
    EnterState(Pop3SessionState::Authenticated);
    return 0;
}

int16_t Pop3Core::LoginWithApop(const std::string& timestamp) {
    std::string digestInput = timestamp;
    digestInput += WireText(m_Password);
    const unsigned char* digest =
        CUtil::MD5Encode(reinterpret_cast<unsigned char*>(digestInput.data()));
    std::string command = "APOP ";
    command += WireText(m_UserID);
    command += ' ';
    const std::size_t digestOffset = command.size();
    command.append(reinterpret_cast<const char*>(digest));

    if (const int16_t sent = SendSecretMsg(command, TraceSecret::After(digestOffset)); sent != 0) {
        return sent;
    }
    return ReadStatusLine(Pop3Status::kApopRefused);
}

int16_t Pop3Core::LoginWithUserPass() {
    std::string command = "USER ";
    command += WireText(m_UserID);
    if (const int16_t status = SimpleCommand(command, Pop3Status::kUserRefused); status != 0) {
        return status;
    }
    command = "PASS ";
    command += WireText(m_Password);
    if (const int16_t sent =
            SendSecretMsg(command, TraceSecret::After(std::string_view("PASS ").size()));
        sent != 0) {
        return sent;
    }
    return ReadStatusLine(Pop3Status::kPasswordRefused);
}

// ---- STAT, NOOP, RSET, DELE, QUIT ---------------------------------------------------

int16_t Pop3Core::Stat(int16_t& MailNum, int32_t& MailSize) {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    const char* reply = nullptr;
    if (const int16_t status = JudgedExchange("STAT", Pop3Status::kListFailed, reply);
        status != 0) {
        return ShowFailure(status);
    }
    const std::vector<std::string_view> tokens = TokensAfterStatus(reply);
    m_sMessageCount = tokens.empty() ? 0 : SaturatedCount(LeadingNumber(tokens[0]));
    MailNum = m_sMessageCount;
    MailSize = tokens.size() < 2 ? 0
                                 : static_cast<int32_t>(std::clamp<int64_t>(
                                       LeadingNumber(tokens[1]), INT32_MIN, INT32_MAX));
    return 0;
}

int16_t Pop3Core::JudgedExchange(std::string_view command, int16_t refusedStatus,
                                 const char*& reply) {
    const int16_t status = Exchange(command, reply);
    if (status == 0 && IsFailureReply(reply)) {
        RecordFailureReply(reply);
        return refusedStatus;
    }
    return status;
}

int16_t Pop3Core::ReadStatusLine(int16_t refusedStatus) {
    const char* reply = ReceiveMsg();
    if (reply == nullptr) {
        ErrorMessage(Pop3Status::kReceiveFailed);
        return Pop3Status::kReceiveFailed;
    }
    if (IsFailureReply(reply)) {
        RecordFailureReply(reply);
        ErrorMessage(refusedStatus);
        return refusedStatus;
    }
    return 0;
}

int16_t Pop3Core::SimpleCommand(std::string_view command, int16_t refusedStatus) {
    if (const int16_t sent = SendMsg(command); sent != 0) {
        return sent;
    }
    return ReadStatusLine(refusedStatus);
}

int16_t Pop3Core::ShowFailure(int16_t status) {
    if (status != 0 && status != Pop3Status::kSendFailed) {
        ErrorMessage(status);
    }
    return status;
}

int16_t Pop3Core::Noop() {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    return SimpleCommand("NOOP", Pop3Status::kNoResponse);
}

int16_t Pop3Core::Reset() {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    return SimpleCommand("RSET", Pop3Status::kNoResponse);
}

int16_t Pop3Core::Delete(int16_t id) {
    if (const int16_t guard = CheckSession(false); guard != 0) {
        return guard;
    }
    const int16_t status = SimpleCommand("DELE " + std::to_string(id), Pop3Status::kCommandRefused);
    if (status != 0) {
        return status;
    }
    if (m_sMessageCount > 0) {
        --m_sMessageCount;
    }
    if (m_MessagePartial == tkMsgPartial) {
        // The siblings' results do not change the status of the DELE itself.
        DeletePartialMessage(id);
        DeleteMailListArray(id);
    }
    return 0;
}

const char* Pop3Core::ReceiveLine() {
    const char* line = ReceiveMsg();
    if (line == nullptr && SessionState() != Pop3SessionState::Closed) {
        CloseConnection();
        EnterState(Pop3SessionState::Closed);
    }
    return line;
}

int16_t Pop3Core::AbandonAfterNoMemory() noexcept {
    CloseConnection();
    EnterState(Pop3SessionState::Closed);
    try {
        ClearMailListArray();
        ErrorMessage(Pop3Status::kNoMemory);
    } catch (const std::bad_alloc&) {
        // Nothing more can be reported.
    }
    return Pop3Status::kNoMemory;
}

int16_t Pop3Core::Quit() {
    if (const int16_t guard = CheckSession(false); guard != 0) {
        return guard;
    }
    const int32_t shownBefore = m_nMessagesShown;
    const int32_t showErrorMessage = m_ShowErrorMessage;
    // Messages wait until the session is torn down.
    m_ShowErrorMessage = 0;
    const char* reply = nullptr;
    int16_t outcome = Exchange("QUIT", reply);
    if (outcome == 0 && IsFailureReply(reply)) {
        RecordFailureReply(reply);
        outcome = Pop3Status::kQuitRefused;
    }
    m_ShowErrorMessage = showErrorMessage;
    m_nMessagesShown = shownBefore;

    CloseConnection();
    EnterState(Pop3SessionState::Closed);
    ClearMailListArray();

    if (outcome != 0) {
        ErrorMessage(outcome);
    }
    return outcome;
}

}  // namespace Korvel
