// The SMTP session (RFC 5321 sections 3.1, 4.1 and 4.2): command lines, whole
// replies, the reply classifier, the greeting, NOOP, QUIT and closing.
//
// A reply is read whole: lines whose fourth byte is "-" continue it (a multi-line
// greeting too), and the reply is judged by its last line, so every command is
// answered by its own reply and no line is left behind for the next one. A reply
// is at most 1,000 lines and 1 MiB on the wire; past that it fails as a lost
// connection does (10040). Every 4xx and 5xx reply is a refusal.
#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <new>

#include "platform/CodePage.h"
#include "platform/Format.h"
#include "platform/Socket.h"
#include "platform/SocketErrors.h"
#include "smtp/SmtpCore.h"
#include "smtp/SmtpHeaderFields.h"
#include "smtp/SmtpLineList.h"
#include "smtp/SmtpStatus.h"

namespace Korvel {

namespace {

/// The reply codes ErrorCheck takes for failures.
constexpr std::array<int32_t, 14> kFailureCodes = {421, 450, 451, 452, 500, 501, 502,
                                                   503, 504, 550, 551, 552, 553, 554};

/// A reply line continues when its fourth byte is "-" ("250-SIZE", "220-banner").
constexpr std::size_t kContinuationMarkIndex = 3;

/// A number read from a reply saturates here, far above every reply code.
constexpr int32_t kReplyCodeCap = 100000;

/// The reply codes of RFC 5321 that are refusals: 4yz transient, 5yz permanent.
constexpr int32_t kFirstFailureCode = 400;
constexpr int32_t kLastFailureCode = 599;

/// Codes without a message of their own show the general one of their kind: the
/// second digit of a reply code says what it is about (RFC 5321 section 4.2.1).
struct GeneralMessage {
    int32_t hundreds;
    int32_t tens;  // -1: any
    int32_t number;
};
constexpr std::array<GeneralMessage, 5> kGeneralMessages = {{
    {4, 2, 421},   // the connection or service
    {4, -1, 451},  // any other transient failure: a local error
    {5, 0, 500},   // syntax
    {5, 5, 550},   // the mailbox or mail system
    {5, -1, 554},  // any other permanent failure: the transaction failed
}};

/// A line longer than two bytes whose last two bytes are CR LF goes out as it is.
/// (A CR before some other last byte does not end the line: the command would
/// never be terminated.)
bool EndsInLineBreak(const char* line, std::size_t length) {
    return length > 2 && line[length - 2] == '\r' && line[length - 1] == '\n';
}

bool IsAtoiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

// ---- Commands ------------------------------------------------------------------

int32_t SmtpCore::SendMsg(const char* line) {
    const std::size_t length = line != nullptr ? std::strlen(line) : 0;
    if (Send(line, static_cast<int32_t>(length)) != 0) {
        return 0;
    }
    if (EndsInLineBreak(line, length)) {
        return 1;
    }
    return Send("\r\n", 2) == 0 ? 1 : 0;
}

int32_t SmtpCore::SendSecretMsg(const char* line, TraceSecret secret) {
    // The line's own entry is the first the send writes; the CR LF that follows
    // is traced without a mask, and a secret left over by a failed send is dropped.
    m_traceSecret.Announce(secret);
    const int32_t sent = SendMsg(line);
    m_traceSecret.Clear();
    return sent;
}

int32_t SmtpCore::SendFormatMsg(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Platform::FormatBoundedV(std::span<char>(m_szLineBuf.data(), Platform::kFormatLimit), format,
                             args);
    va_end(args);
    return SendMsg(m_szLineBuf.data());
}

int16_t SmtpCore::ExchangeCommand(std::string_view command, const char*& reply,
                                  std::optional<TraceSecret> secret) {
    reply = nullptr;
    const int32_t sent =
        secret ? SendSecretCommandLine(command, *secret) : SendCommandLine(command);
    if (sent == 0) {
        return SmtpStatus::kSendFailed;
    }
    reply = ReceiveReply();
    return reply != nullptr ? 0 : SmtpStatus::kReceiveFailed;
}

bool SmtpCore::IsCommandSafe(const CString& value) {
    return !HoldsLineBreak(BytesOf(value));
}

int16_t SmtpCore::RefuseOversizedValues() {
    if (!m_OversizedValues.Any()) {
        return 0;
    }
    ErrorMessage(SmtpStatus::kNoMemory, 0);
    return SmtpStatus::kNoMemory;
}

std::string SmtpCore::FileSystemPath(const CString& name, std::string_view hostName) {
    // Engine text is the host's UTF-8 (with malformed bytes made '?'): the host's
    // own spelling wins where it is the same path.
    if (!hostName.empty() && hostName == BytesOf(name)) {
        return std::string(hostName);
    }
    return std::string(BytesOf(name));
}

// ---- Replies -------------------------------------------------------------------

char* SmtpCore::ReceiveReply(const ReplyLineObserver& observer) {
    std::size_t lines = 0;
    std::size_t bytes = 0;
    for (;;) {
        char* line = ReceiveMsg();
        if (line == nullptr) {
            return nullptr;
        }
        // A server that never ends its reply gets the failure of a lost connection.
        ++lines;
        bytes += ReceivedLineWireLength();
        if (lines > kMaxReplyLines || bytes > kMaxReplyBytes) {
            // Where the reply would end is unknown: the connection is of no more use.
            MarkLost(Platform::Wsa::kMessageTooLong);
            return nullptr;
        }
        if (observer) {
            observer(line);
        }
        const bool continues =
            ReceivedLineLength() > kContinuationMarkIndex && line[kContinuationMarkIndex] == '-';
        if (!continues) {
            // The replies to RSET and QUIT sent after a failure are not the
            // reply the host wants to see: the failure's is kept.
            if (m_bTransportQuiet == 0) {
                RecordReplyLine(std::string_view(line, ReceivedLineLength()));
            }
            return line;
        }
    }
}

int32_t SmtpCore::ReplyCode(const char* reply) {
    if (reply == nullptr) {
        return 0;
    }
    const char* p = reply;
    while (IsAtoiSpace(*p)) {
        ++p;
    }
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        ++p;
    }
    int32_t code = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        code = std::min(code * 10 + (*p - '0'), kReplyCodeCap);
    }
    return negative ? -code : code;
}

int32_t SmtpCore::ErrorCheck(const char* reply) {
    const int32_t code = ReplyCode(reply);
    for (const int32_t failure : kFailureCodes) {
        if (code == failure) {
            return 1;
        }
    }
    return 0;
}

bool SmtpCore::IsFailureReply(const char* reply) {
    const int32_t code = ReplyCode(reply);
    return code >= kFirstFailureCode && code <= kLastFailureCode;
}

int32_t SmtpCore::MessageNumberOfReply(const char* reply) {
    const int32_t code = ReplyCode(reply);
    if (ErrorCheck(reply) != 0) {
        return code;
    }
    for (const GeneralMessage& general : kGeneralMessages) {
        if (code / 100 == general.hundreds &&
            (general.tens < 0 || code / 10 % 10 == general.tens)) {
            return general.number;
        }
    }
    return code;
}

// ---- Session state -------------------------------------------------------------

SmtpSessionState SmtpCore::SessionState() const {
    if (m_bConnected == 0) {
        return SmtpSessionState::Closed;
    }
    return m_bGreeted != 0 ? SmtpSessionState::Greeted : SmtpSessionState::Connected;
}

void SmtpCore::EnterState(SmtpSessionState state) {
    m_bConnected = state != SmtpSessionState::Closed ? 1 : 0;
    m_bGreeted = state == SmtpSessionState::Greeted ? 1 : 0;
    if (m_bGreeted == 0) {
        m_bEnvelopeSent = 0;
    }
}

// ---- Connect, NOOP, QUIT, Disconnect ---------------------------------------------

int16_t SmtpCore::Connect() {
    const int16_t status = OpenConnection();
    if (status != 0) {
        return status;
    }
    if (const int16_t tls = SecureBeforeGreeting(); tls != 0) {
        return tls;
    }
    const char* greeting = ReceiveReply();
    if (greeting == nullptr || IsFailureReply(greeting)) {
        return RefuseGreeting();
    }
    if (const int16_t tls = SecureAfterGreeting(); tls != 0) {
        return tls;
    }
    EnterState(SmtpSessionState::Connected);
    return 0;
}

int16_t SmtpCore::RefuseGreeting() {
    ErrorMessage(SmtpStatus::kGreetingRefused, 0);
    // The refusal is reported as 108; a QUIT that cannot be sent to a server that
    // has gone adds no second message, nor its send error in place of the
    // receive's (-1 for a server that closed the connection). Its reply is not read.
    const int32_t refusalError = m_dwLastSockError;
    m_bTransportQuiet = 1;
    SendMsg("QUIT");
    m_bTransportQuiet = 0;
    m_dwLastSockError = refusalError;
    CloseConnection();
    EnterState(SmtpSessionState::Closed);
    return SmtpStatus::kGreetingRefused;
}

int16_t SmtpCore::Noop() {
    if (m_bConnected == 0) {
        ErrorMessage(SmtpStatus::kNotConnected, 0);
        return SmtpStatus::kNotConnected;
    }
    m_nTransportMessages = 0;
    if (SendMsg("NOOP") == 0) {
        ReportSendFailure();
        return SmtpStatus::kSendFailed;
    }
    const char* reply = ReceiveReply();
    if (reply == nullptr) {
        ErrorMessage(SmtpStatus::kReceiveFailed, m_dwLastSockError);
        return SmtpStatus::kReceiveFailed;
    }
    if (reply[0] == '-') {
        ErrorMessage(SmtpStatus::kNoResponse, 0);
        return SmtpStatus::kNoResponse;
    }
    return 0;
}

int16_t SmtpCore::Quit() {
    if (m_bConnected == 0) {
        ErrorMessage(SmtpStatus::kNotConnected, 0);
        return SmtpStatus::kNotConnected;
    }
    m_nTransportMessages = 0;
    int16_t outcome = 0;
    if (SendMsg("QUIT") == 0) {
        outcome = SmtpStatus::kSendFailed;
    } else {
        const char* reply = ReceiveReply();
        if (reply == nullptr) {
            outcome = SmtpStatus::kReceiveFailed;
        } else if (IsFailureReply(reply)) {
            outcome = SmtpStatus::kQuitRefused;
        }
    }

    ReleaseAllParts();
    CloseConnection();
    EnterState(SmtpSessionState::Closed);

    switch (outcome) {
        case SmtpStatus::kSendFailed:
            ReportSendFailure();
            break;
        case SmtpStatus::kReceiveFailed:
            ErrorMessage(SmtpStatus::kReceiveFailed, m_dwLastSockError);
            break;
        case SmtpStatus::kQuitRefused:
            ErrorMessage(SmtpStatus::kQuitRefused, 0);
            break;
        default:
            break;
    }
    return outcome;
}

int16_t SmtpCore::Disconnect() {
    CloseConnection();
    EnterState(SmtpSessionState::Closed);
    return 0;
}

void SmtpCore::ReportSendFailure() {
    if (m_nTransportMessages == 0) {
        ErrorMessage(SmtpStatus::kSendFailed, m_dwLastSockError);
    }
}

// ---- TransportSink ---------------------------------------------------------------

void SmtpCore::TraceTransport(std::string_view text) {
    WriteTraceEntry(Hooks(), m_TraceOption, m_TraceFileName, text, m_traceSecret.Take());
}

void SmtpCore::ShowTransportMessage(int16_t number, int32_t argument) {
    ++m_nTransportMessages;
    if (m_bTransportQuiet == 0) {
        ErrorMessage(number, argument);
    }
}

int16_t SmtpAfterNoMemory(SmtpCore* core) noexcept {
    if (core != nullptr) {
        core->CloseConnection();
        core->EnterState(SmtpSessionState::Closed);
        try {
            core->ErrorMessage(SmtpStatus::kNoMemory, 0);
        } catch (const std::bad_alloc&) {
            // Nothing more can be reported.
        }
    }
    return SmtpStatus::kNoMemory;
}

}  // namespace Korvel
