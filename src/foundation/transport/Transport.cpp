// Transport: sending, the line and block receivers over the receive buffer, the
// receive time-out rule, pumping and tracing.
#include "foundation/transport/Transport.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/MessagePump.h"
#include "platform/SocketErrors.h"

namespace Korvel {

namespace {

constexpr char kLineFeed = '\n';
constexpr char kCarriageReturn = '\r';

std::string_view UpToFirstZero(const char* data, std::size_t size) {
    return data == nullptr ? std::string_view() : std::string_view(data, strnlen(data, size));
}

constexpr std::size_t kNoLineFeed = static_cast<std::size_t>(-1);

/// How far CopyThroughLineFeed may write.
enum class CopyEnd {
    /// Exactly the bytes up to and including the LF (a caller's buffer).
    AtLineFeed,
    /// Up to 15 bytes after the LF too, within `size` (m_szLineBuf, where what
    /// follows the line's zero byte is no part of it).
    AnywhereInSize,
};

// Copies the first `size` bytes of `from` into `to` up to and including the first
// LF among them and gives the LF's offset, or copies all `size` bytes and gives
// kNoLineFeed. One pass over the bytes: each 16-byte piece is searched in the
// register it is copied through, which takes a line about a fifth less time than
// memchr followed by memcpy (each line's search starts where the last one ended,
// so the work is bound by latency, not by bandwidth).
std::size_t CopyThroughLineFeed(const char* from, std::size_t size, char* to, CopyEnd copyEnd) {
    std::size_t done = 0;
#if defined(__SSE2__)
    const __m128i lineFeeds = _mm_set1_epi8(kLineFeed);
    for (; done + 16 <= size; done += 16) {
        const __m128i piece = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + done));
        const auto hits =
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(piece, lineFeeds)));
        if (hits == 0 || copyEnd == CopyEnd::AnywhereInSize) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + done), piece);
        }
        if (hits != 0) {
            const auto at = static_cast<std::size_t>(__builtin_ctz(hits));
            if (copyEnd == CopyEnd::AtLineFeed) {
                std::memcpy(to + done, from + done, at + 1);
            }
            return done + at;
        }
    }
#else
    (void)copyEnd;
#endif
    const void* lineFeed = std::memchr(from + done, kLineFeed, size - done);
    if (lineFeed == nullptr) {
        std::memcpy(to + done, from + done, size - done);
        return kNoLineFeed;
    }
    const auto at = static_cast<std::size_t>(static_cast<const char*>(lineFeed) - from);
    std::memcpy(to + done, from + done, at + 1 - done);
    return at;
}

const char* FindLineFeed(std::span<const char> bytes) {
    return static_cast<const char*>(std::memchr(bytes.data(), kLineFeed, bytes.size()));
}

}  // namespace

// The line being collected by ReceiveMsg. `stored` counts the bytes kept, the CR
// of the terminator included (it becomes the zero byte).
struct Transport::LineStore {
    std::size_t stored = 0;
    /// Bytes past the end of m_szLineBuf were discarded (LongLineRule::KeepHead).
    bool cut = false;
    /// How many were discarded.
    std::size_t discarded = 0;
    /// The line moved to m_longLine (LongLineRule::Grow).
    bool spilled = false;
};

Transport::Transport(const TransportProfile& profile, std::span<char> lineBuffer,
                     TransportSink* sink)
    : m_sRemotePort(profile.defaultPort),
      m_profile(profile),
      m_pSink(sink),
      m_lineBuffer(lineBuffer) {}

Transport::~Transport() {
    // The hooks outlive the engine: a later Cancel() must not reach a descriptor
    // number that another connection has by then.
    if (m_hSocket != Platform::kNoSocket && m_pHooks != nullptr) {
        m_pHooks->WatchSocket(Platform::kNoSocket);
    }
    Platform::CloseSocket(m_hSocket);
}

// ---- Sending ----------------------------------------------------------------

int16_t Transport::Send(const char* lpData, int32_t total) {
    const std::size_t size = (lpData != nullptr && total > 0) ? static_cast<std::size_t>(total) : 0;
    return SendBytes(lpData, size, UpToFirstZero(lpData, size));
}

int16_t Transport::Send(const char* text) {
    const std::size_t size = text != nullptr ? std::strlen(text) : 0;
    return SendBytes(text, size, std::string_view(text != nullptr ? text : "", size));
}

int16_t Transport::SendWithTrace(const char* lpData, int32_t total, std::string_view traceText) {
    const std::size_t size = (lpData != nullptr && total > 0) ? static_cast<std::size_t>(total) : 0;
    return SendBytes(lpData, size, traceText);
}

int16_t Transport::SendBytes(const char* data, std::size_t total, std::string_view traceText) {
    if (RefuseTransfer()) {
        return m_profile.numbers.sendFailed;
    }
    std::size_t sent = 0;
    while (sent < total) {
        const StreamResult result =
            m_pStream->Write(std::span<const char>(data + sent, total - sent), m_lSendTimeOut);
        if (result.outcome == StreamResult::Outcome::Transferred) {
            sent += result.bytes;
            CountBytes(result.bytes);
            // A cancellation from the progress handler stops the send here.
            if (RefuseTransfer()) {
                return m_profile.numbers.sendFailed;
            }
            continue;
        }
        if (result.outcome == StreamResult::Outcome::TimedOut) {
            MarkLost(Platform::kTimeOutError);
            return m_profile.numbers.sendFailed;
        }
        const int32_t error = result.outcome == StreamResult::Outcome::Failed
                                  ? result.error
                                  : Platform::Wsa::kConnectionReset;
        MarkLost(error);
        if (m_profile.sendShowsFailure && m_pSink != nullptr && !CancelRequested()) {
            m_pSink->ShowTransportMessage(m_profile.numbers.sendFailed, m_dwLastSockError);
        }
        return m_profile.numbers.sendFailed;
    }
    PumpAfter(kStepSend);
    if (Traces(kStepSend)) {
        TraceEntry(LogKind::Sent, traceText);
    }
    return 0;
}

bool Transport::RefuseTransfer() {
    if (!CancelRequested()) {
        return false;
    }
    MarkLost(Platform::Wsa::kInterrupted);
    return true;
}

void Transport::MarkLost(int32_t error) {
    m_dwLastSockError = CancelRequested() ? Platform::Wsa::kInterrupted : error;
    m_bLost = true;
}

void Transport::RecordReplyLine(std::string_view line) {
    if (m_pHooks == nullptr) {
        return;
    }
    const std::size_t end = line.find_first_of(" -", 1);
    if (end == std::string_view::npos) {
        m_pHooks->RecordReply(line, {});
        return;
    }
    m_pHooks->RecordReply(line.substr(0, end), line.substr(end + 1));
}

int16_t Transport::SettleCall(int16_t status, int16_t cancelled) {
    EndTransfer();
    const bool wasCancelled =
        status != 0 && CancelRequested() && m_dwLastSockError == Platform::Wsa::kInterrupted;
    DropLostConnection();
    if (!wasCancelled) {
        return status;
    }
    m_pHooks->ClearCancel();
    return cancelled;
}

void Transport::DropLostConnection() {
    if (m_bLost) {
        CloseConnection();
        m_bConnected = 0;
    }
}

// ---- Receiving --------------------------------------------------------------

char* Transport::ReceiveMsg() {
    m_bCutAfterCR = false;
    char* line = TakeBufferedLine();
    if (line == nullptr) {
        line = CollectLine();
        if (line == nullptr) {
            return nullptr;
        }
    }
    CountBytes(m_nLineWireLength);
    PumpAfter(kStepReceiveMsg);
    if (Traces(kStepReceiveMsg)) {
        TraceEntry(LogKind::Received, std::string_view(line));
    }
    return line;
}

char* Transport::TakeBufferedLine() {
    // Only a line whose CR LF fits m_szLineBuf is taken here; the CR's place
    // becomes the zero byte.
    const std::span<const char> pending = m_receive.Pending();
    const std::size_t withCR =
        CopyThroughLineFeed(pending.data(), std::min(pending.size(), m_lineBuffer.size()),
                            m_lineBuffer.data(), CopyEnd::AnywhereInSize);
    if (withCR == kNoLineFeed || withCR == 0 || pending[withCR - 1] != kCarriageReturn) {
        return nullptr;
    }
    m_nLineLength = withCR - 1;
    m_nLineWireLength = withCR + 1;
    m_lineBuffer[m_nLineLength] = '\0';
    m_receive.Consume(withCR + 1);
    return m_lineBuffer.data();
}

char* Transport::CollectLine() {
    LineStore store;
    bool previousWasCR = false;
    for (;;) {
        if (m_receive.IsEmpty() && !Refill()) {
            return nullptr;
        }
        const std::span<const char> pending = m_receive.Pending();
        const char* lineFeed = FindLineFeed(pending);
        const std::size_t before = lineFeed != nullptr
                                       ? static_cast<std::size_t>(lineFeed - pending.data())
                                       : pending.size();
        const bool crBefore = before > 0 ? pending[before - 1] == kCarriageReturn : previousWasCR;
        if (!AppendToLine(store, pending.first(before))) {
            return nullptr;
        }
        if (lineFeed == nullptr) {
            m_receive.Consume(before);
            previousWasCR = crBefore;
            continue;
        }
        m_receive.Consume(before + 1);
        if (crBefore) {
            break;
        }
        // A LF without a CR before it is part of the line.
        if (!AppendToLine(store, std::span<const char>(&kLineFeed, 1))) {
            return nullptr;
        }
        previousWasCR = false;
    }
    return FinishLine(store);
}

bool Transport::AppendToLine(LineStore& store, std::span<const char> bytes) {
    if (!store.spilled) {
        const std::size_t room = m_lineBuffer.size() - store.stored;
        const std::size_t kept = std::min(room, bytes.size());
        std::memcpy(m_lineBuffer.data() + store.stored, bytes.data(), kept);
        store.stored += kept;
        if (kept == bytes.size()) {
            return true;
        }
        if (m_profile.longLines == LongLineRule::KeepHead) {
            store.cut = true;
            store.discarded += bytes.size() - kept;
            // A line that never ends is not read for ever.
            if (m_profile.longLineLimit != 0 &&
                store.stored + store.discarded > m_profile.longLineLimit + 1) {
                m_dwLastSockError = Platform::Wsa::kMessageTooLong;
                return false;
            }
            return true;
        }
        m_longLine.assign(m_lineBuffer.begin(),
                          m_lineBuffer.begin() + static_cast<std::ptrdiff_t>(store.stored));
        store.spilled = true;
        bytes = bytes.subspan(kept);
    }
    // The terminator's CR is stored too, so a line of exactly the limit fits.
    if (store.stored + bytes.size() > m_profile.longLineLimit + 1) {
        m_dwLastSockError = Platform::Wsa::kMessageTooLong;
        return false;
    }
    m_longLine.insert(m_longLine.end(), bytes.begin(), bytes.end());
    store.stored += bytes.size();
    return true;
}

char* Transport::FinishLine(LineStore& store) {
    m_nLineWireLength = store.stored + store.discarded + 1;
    if (store.spilled) {
        m_nLineLength = store.stored - 1;
        m_longLine[m_nLineLength] = '\0';
        return m_longLine.data();
    }
    m_nLineLength = store.cut ? m_lineBuffer.size() - 1 : store.stored - 1;
    m_lineBuffer[m_nLineLength] = '\0';
    return m_lineBuffer.data();
}

int16_t Transport::RecvLine(char* lpBuf, int32_t nLineSize) {
    const bool carriedCR = m_bCutAfterCR;
    m_bCutAfterCR = false;
    if (lpBuf == nullptr || nLineSize <= 0) {
        return m_profile.numbers.lineTooLong;
    }
    const auto room = static_cast<std::size_t>(nLineSize) - 1;
    std::size_t stored = 0;
    bool previousWasCR = carriedCR;
    for (;;) {
        if (stored == room) {
            lpBuf[stored] = '\0';
            m_bCutAfterCR = previousWasCR;
            return m_profile.numbers.lineTooLong;
        }
        if (m_receive.IsEmpty() && !Refill()) {
            return m_profile.numbers.receiveFailed;
        }
        const std::span<const char> pending = m_receive.Pending();
        const std::span<const char> window = pending.first(std::min(pending.size(), room - stored));
        const std::size_t lineFeedAt =
            CopyThroughLineFeed(window.data(), window.size(), lpBuf + stored, CopyEnd::AtLineFeed);
        const bool lineFeedFound = lineFeedAt != kNoLineFeed;
        const std::size_t take = lineFeedFound ? lineFeedAt + 1 : window.size();
        m_receive.Consume(take);
        CountBytes(take);
        const std::size_t last = stored + take - 1;
        stored += take;
        if (lineFeedFound) {
            const bool crBefore = last > 0 ? lpBuf[last - 1] == kCarriageReturn : previousWasCR;
            if (crBefore) {
                lpBuf[stored] = '\0';
                PumpAfter(kStepRecvLine);
                if (Traces(kStepRecvLine)) {
                    TraceEntry(LogKind::Received, UpToFirstZero(lpBuf, stored));
                }
                return 0;
            }
        }
        previousWasCR = lpBuf[last] == kCarriageReturn;
    }
}

int16_t Transport::RecvUpTo(char* lpBuf, int32_t n) {
    m_bCutAfterCR = false;
    const std::size_t total = (lpBuf != nullptr && n > 0) ? static_cast<std::size_t>(n) : 0;
    std::size_t received = 0;
    while (received < total) {
        const std::size_t wanted = total - received;
        if (m_receive.IsEmpty()) {
            // Large blocks go straight into the caller's buffer; small ones read
            // ahead, so that the lines after them need no further call.
            if (wanted >= ReceiveBuffer::kCapacity / 2) {
                const std::size_t got = ReadDirect(std::span<char>(lpBuf + received, wanted));
                if (got == 0) {
                    return m_profile.numbers.receiveFailed;
                }
                received += got;
                CountBytes(got);
                continue;
            }
            if (!Refill()) {
                return m_profile.numbers.receiveFailed;
            }
        }
        const std::span<const char> pending = m_receive.Pending();
        const std::size_t take = std::min(pending.size(), wanted);
        std::memcpy(lpBuf + received, pending.data(), take);
        m_receive.Consume(take);
        received += take;
        CountBytes(take);
    }
    PumpAfter(kStepRecvUpTo);
    if (Traces(kStepRecvUpTo)) {
        TraceEntry(LogKind::Received, UpToFirstZero(lpBuf, total));
    }
    return 0;
}

Transport::WaitOutcome Transport::WaitForData(int32_t timeoutMs) {
    if (m_receive.Size() > 0) {
        return WaitOutcome::Ready;
    }
    if (RefuseTransfer()) {
        return WaitOutcome::Failed;  // cancelled: m_dwLastSockError 10004
    }
    const StreamResult result = m_receive.Refill(*m_pStream, timeoutMs);
    if (result.outcome == StreamResult::Outcome::TimedOut) {
        return WaitOutcome::Quiet;
    }
    return TakeResult(result) ? WaitOutcome::Ready : WaitOutcome::Failed;
}

bool Transport::Refill() {
    if (RefuseTransfer()) {
        return false;
    }
    return TakeResult(m_receive.Refill(*m_pStream, m_lReceiveTimeOut));
}

std::size_t Transport::ReadDirect(std::span<char> into) {
    if (RefuseTransfer()) {
        return 0;
    }
    const StreamResult result = m_pStream->Read(into, m_lReceiveTimeOut);
    return TakeResult(result) ? result.bytes : 0;
}

bool Transport::TakeResult(const StreamResult& result) {
    switch (result.outcome) {
        case StreamResult::Outcome::Transferred:
            return true;
        case StreamResult::Outcome::TimedOut:
        case StreamResult::Outcome::EndOfStream:
            // Nothing more can arrive on a closed stream: waiting out the receive
            // time-out would only delay the host, so the end fails at once, as
            // the time-out does.
            MarkLost(Platform::kTimeOutError);
            return false;
        case StreamResult::Outcome::Failed:
            break;
    }
    MarkLost(result.error);
    return false;
}

// ---- Pumping and tracing ----------------------------------------------------

void Transport::DoEvents() {
    for (int dispatched = 0; dispatched < kMaxMessagesPerPump; ++dispatched) {
        if (!Platform::DispatchOneMessage()) {
            break;
        }
    }
}

// ---- Stream layers ----------------------------------------------------------

bool Transport::UseStream(ByteStream* stream) {
    if (!m_receive.IsEmpty()) {
        return false;
    }
    m_pStream = stream != nullptr ? stream : &m_socketStream;
    return true;
}

}  // namespace Korvel
