// The IMAP command exchange: tags, sending a command piece by piece, the
// literal-aware response reader, the dispatch of responses by mode, and the
// judging of the tagged completion (RFC 3501 sections 2.2, 4.3 and 7).
//
// The reader never takes literal bytes for a line: a line announces a literal only
// when "{digits}" stands right before its CR LF, and the literal is then read by
// count. A failure inside a response (a handler's status, an over-long line) does
// not leave the rest of it behind: the response is read on, unparsed, up to the
// tagged completion.
#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "foundation/StatusMessages.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

std::string_view TrimLineEnd(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) {
        line.remove_suffix(1);
    }
    return line;
}
/// Bytes of a cut line's end kept to find a literal announcement there.
constexpr std::size_t kAnnouncementTail = 32;
/// A literal is received in blocks of this size (one trace entry each).
constexpr std::size_t kLiteralBlock = std::size_t{1} << 20;
/// Bytes of a literal reserved before its data arrive; the rest grows as it comes,
/// so a lying size allocates nothing it does not receive.
constexpr std::size_t kLiteralReserve = std::size_t{1} << 20;
/// The bytes of a line that is not read as data: 16,383 with its CR LF.
constexpr std::size_t kLineRoom = kImapLineBufferSize - 1;
/// "*" CR LF: the cancel of an AUTHENTICATE challenge.
constexpr std::string_view kCancel = "*\r\n";

/// The length of the complete line RecvLine stored in `buffer`: up to and with
/// its first CR LF (no line holds an earlier one). `afterCR`: the previous piece
/// of a cut line ended with CR, so a lone LF completes the line.
std::size_t CompleteLineLength(const char* buffer, std::size_t size, bool afterCR) {
    if (afterCR && buffer[0] == '\n') {
        return 1;
    }
    const std::string_view bytes(buffer, size);
    const std::size_t end = bytes.find(kLineEnd);
    return end == std::string_view::npos ? std::strlen(buffer) : end + kLineEnd.size();
}

void KeepTail(std::string& tail, std::string_view more) {
    tail.append(more);
    if (tail.size() > kAnnouncementTail) {
        tail.erase(0, tail.size() - kAnnouncementTail);
    }
}

}  // namespace

// ---- Responses -------------------------------------------------------------------

std::string Imap4Response::Text() const {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i < literals.size()) {
            text += literals[i];
        }
    }
    return text;
}

std::optional<std::size_t> AnnouncedLiteralSize(std::string_view line) {
    if (line.ends_with(kLineEnd)) {
        line.remove_suffix(kLineEnd.size());
    }
    if (!line.ends_with('}')) {
        return std::nullopt;
    }
    line.remove_suffix(1);
    const std::size_t open = line.find_last_of('{');
    if (open == std::string_view::npos || open + 1 == line.size()) {
        return std::nullopt;
    }
    std::size_t size = 0;
    for (const char c : line.substr(open + 1)) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::size_t>(c - '0');
        size = size > (SIZE_MAX - digit) / 10 ? SIZE_MAX : size * 10 + digit;
    }
    return size;
}

// ---- Construction, messages, trace --------------------------------------------------

Imap4Core::Imap4Core() {
    SetSink(this);
    RouteMailboxResponses();
    RouteMessageResponses();
}

Imap4Core::~Imap4Core() = default;

void Imap4Core::Err(int32_t id, std::optional<int32_t> argument) {
    if (CancelRequested()) {
        return;  // the host stopped the call: no failure to tell it about
    }
    StatusMessages::ShowImapMessage(m_ShowErrorMessage, id, argument, m_dwLastSockError);
}

void Imap4Core::TraceOut(std::string_view text, std::optional<TraceSecret> secret) {
    WriteTraceEntry(Hooks(), m_TraceOption, m_TraceFileName, text, secret);
}

void Imap4Core::TraceTransport(std::string_view text) {
    TraceOut(text, m_traceSecret.Take());
}

void Imap4Core::ShowTransportMessage(int16_t number, int32_t argument) {
    Err(number, argument);
}

// ---- Routes ----------------------------------------------------------------------------

void Imap4Core::SetRoute(int32_t mode, ResponseRoute route) {
    if (mode >= 0 && static_cast<std::size_t>(mode) < m_routes.size()) {
        m_routes[static_cast<std::size_t>(mode)] = std::move(route);
    }
}

const Imap4Core::ResponseRoute& Imap4Core::RouteOf(int32_t mode) const {
    static const ResponseRoute kNoRoute{};
    if (mode < 0 || static_cast<std::size_t>(mode) >= m_routes.size()) {
        return kNoRoute;
    }
    return m_routes[static_cast<std::size_t>(mode)];
}

int16_t Imap4Core::AppendResponseToResult(const Imap4Response& response) {
    const std::string text = response.Text();
    m_Result += CString(text.data(), static_cast<int>(text.size()));
    return 0;
}

// ---- Sending ---------------------------------------------------------------------------

std::string Imap4Core::TakeNextTag() {
    m_nTagCounter = static_cast<int32_t>(static_cast<uint32_t>(m_nTagCounter) + 1U);
    return CurrentTag();
}

std::string Imap4Core::CurrentTag() const {
    return "tk" + std::to_string(m_nTagCounter);
}

int16_t Imap4Core::SendLinePiece(const Imap4Command::Piece& piece, std::string_view prefix) {
    std::string line(prefix);
    line += piece.line;
    if (piece.lineSecret) {
        m_traceSecret.Announce(
            {piece.lineSecret->offset + prefix.size(), piece.lineSecret->length});
    }
    const int16_t status = Send(line.data(), static_cast<int32_t>(line.size()));
    m_traceSecret.Clear();
    return status;
}

int16_t Imap4Core::SendLiteralPiece(const Imap4Command::Piece& piece) {
    const auto size = static_cast<int32_t>(piece.literal.size());
    if (piece.literalSecret) {
        return SendWithTrace(piece.literal.data(), size, kTraceMask);
    }
    // The literal of a message (APPEND) is the transfer whose progress is reported.
    BeginTransfer(TransferOperation::Append, piece.literal.size());
    const int16_t status = Send(piece.literal.data(), size);
    EndTransfer();
    return status;
}

int16_t Imap4Core::SendCommand(const char* lpCommand, const char* lpData) {
    Imap4Command command(lpCommand != nullptr ? lpCommand : "");
    if (lpData != nullptr) {
        command.LiteralData(lpData);
    }
    return SendCommand(command);
}

int16_t Imap4Core::SendCommand(const Imap4Command& command) {
    if (!command.IsSafe()) {
        return Imap4Status::kUnsafeArgument;
    }
    const std::string nextTag = "tk" + std::to_string(static_cast<int64_t>(m_nTagCounter) + 1);
    if (command.IsTooLong(nextTag.size())) {
        return Imap4Status::kLineTooLong;
    }
    const std::string tag = TakeNextTag();
    const std::vector<Imap4Command::Piece> pieces = command.Pieces();
    if (SendLinePiece(pieces.front(), tag + " ") != 0) {
        return Imap4Status::kSendFailed;
    }

    std::size_t waiting = 0;  // the piece whose literal waits for the next "+"
    bool cancelled = false;
    int16_t failure = 0;
    Imap4Response response;
    for (;;) {
        const ResponseRoute& reader = RouteOf(m_nResponseMode);
        const int16_t received = ReadResponse(response, failure == 0 && reader.handler != nullptr);
        if (received != 0) {
            return failure != 0 ? failure : received;
        }
        if (failure == 0 && response.status != 0) {
            failure = response.status;
        }
        const bool completion = response.IsCompletionOf(tag);
        if (failure == 0 && !completion && response.IsContinuation()) {
            if (waiting + 1 < pieces.size() && pieces[waiting].hasLiteral) {
                if (SendLiteralPiece(pieces[waiting]) != 0 ||
                    SendLinePiece(pieces[waiting + 1], {}) != 0) {
                    return Imap4Status::kSendFailed;
                }
                ++waiting;
            } else if (command.Answerer()) {
                if (AnswerChallenge(command, response) != 0) {
                    return Imap4Status::kSendFailed;
                }
            } else if (command.CancelsChallenges() && !cancelled) {
                if (Send(kCancel.data(), static_cast<int32_t>(kCancel.size())) != 0) {
                    return Imap4Status::kSendFailed;
                }
                cancelled = true;
            }
        }
        if (response.IsUntagged()) {
            m_session.Observe(response);
        }
        if (failure == 0) {
            const ResponseRoute& route = RouteOf(m_nResponseMode);
            if (route.handler != nullptr && (route.everyResponse || response.IsUntagged())) {
                const int16_t handled = route.handler(*this, response);
                if (!route.ignoreStatus) {
                    failure = handled;
                }
            }
        }
        if (completion) {
            m_session.ObserveCompletion(response.FirstLine());
            int16_t judged = JudgeCompletion(response, tag);
            if (judged == 0 && waiting < pieces.size() && pieces[waiting].hasLiteral) {
                judged = Imap4Status::kLiteralNotSent;  // "OK" to a command never sent whole
            }
            return failure != 0 ? failure : judged;
        }
    }
}

int16_t Imap4Core::AnswerChallenge(const Imap4Command& command, const Imap4Response& challenge) {
    std::string_view text = challenge.FirstLine();
    text.remove_prefix(1);  // "+"
    if (text.starts_with(' ')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) {
        text.remove_suffix(1);
    }
    std::string line = command.Answerer()(text);
    const bool secret = line != "*";
    line.append(kLineEnd);
    if (secret) {
        m_traceSecret.Announce(TraceSecret::WholeLine());
    }
    const int16_t status = Send(line.data(), static_cast<int32_t>(line.size()));
    m_traceSecret.Clear();
    return status;
}

int16_t Imap4Core::JudgeCompletion(const Imap4Response& completion, std::string_view tag) {
    const std::string text = completion.Text().substr(tag.size() + 1);
    int16_t status = 0;
    if (text.starts_with("BAD")) {
        status = Imap4Status::kBad;
    } else if (text.starts_with("NG")) {
        status = Imap4Status::kNg;
    } else if (text.starts_with("NO")) {
        status = Imap4Status::kNo;
    }
    if (status != 0) {
        m_LastErrorText = CString(text.data(), static_cast<int>(text.size()));
    }
    RecordReplyLine(TrimLineEnd(text));
    return status;
}

int16_t Imap4Core::RunCommand(int32_t mode, const Imap4Command& command) {
    m_nResponseMode = mode;
    const int16_t status = SendCommand(command);
    m_nResponseMode = kModeNone;
    if (status != 0) {
        Err(status);
    }
    return status;
}

// ---- Receiving ---------------------------------------------------------------------------

int16_t Imap4Core::ReadResponse(Imap4Response& response, bool wanted) {
    response.Clear();
    std::size_t kept = 0;  // bytes of lines and literals kept so far
    for (;;) {
        std::string line;
        bool cut = false;
        // A data line (untagged) that the command reads grows to the response
        // bound; any other line keeps its first 16,383 bytes.
        const std::size_t dataRoom =
            wanted ? kImapResponseLimit - std::min(kept, kImapResponseLimit) : kLineRoom;
        const bool first = response.lines.empty();
        const bool untagged = first || response.IsUntagged();
        const int16_t status = ReadResponseLine(line, cut, untagged ? dataRoom : kLineRoom, first);
        if (status != 0) {
            return status;
        }
        if (cut) {
            response.status = Imap4Status::kLineTooLong;
        }
        kept += line.size();
        const std::optional<std::size_t> size = AnnouncedLiteralSize(line);
        response.lines.push_back(std::move(line));
        if (!size) {
            return 0;
        }
        std::string& literal = response.literals.emplace_back();
        BeginTransfer(TransferOperation::Fetch, *size);
        if (wanted && response.status == 0 && m_pLiteralSink != nullptr &&
            m_pLiteralSink->Wants(response.lines.back())) {
            // the sink takes this literal piece by piece (a part streamed to its
            // file), in constant memory and so without the bound
            const int16_t streamed = StreamLiteral(*size);
            EndTransfer();
            if (streamed != 0) {
                return streamed;
            }
            continue;
        }
        // Literals nobody reads are drained; those read are bounded with the rest.
        const bool fits = *size <= kImapResponseLimit - std::min(kept, kImapResponseLimit);
        const bool keep = wanted && response.status == 0 && fits;
        if (wanted && !fits) {
            response.status = Imap4Status::kLineTooLong;
        }
        const int16_t read = ReadLiteral(*size, keep ? &literal : nullptr);
        EndTransfer();
        if (read != 0) {
            return read;
        }
        kept += literal.size();
    }
}

int16_t Imap4Core::ReadResponseLine(std::string& line, bool& cut, std::size_t dataRoom,
                                    bool first) {
    char* buffer = m_szResponseLine.data();
    const auto size = static_cast<int32_t>(m_szResponseLine.size());
    const std::size_t block = m_szResponseLine.size() - 1;
    cut = false;
    int16_t status = RecvLine(buffer, size);
    if (status == 0) {
        line.assign(buffer, CompleteLineLength(buffer, block, false));
        return 0;
    }
    if (status != Imap4Status::kLineTooLong) {
        return status;
    }
    // Longer than one block: kept while there is room (a data line: `dataRoom`;
    // any other: one block), then only its end, where a literal may be announced,
    // is kept; the line is read to its CR LF either way.
    const bool data = !first || buffer[0] == '*';
    const std::size_t room = data ? std::max(dataRoom, block) : block;
    line.assign(buffer, block);
    std::string tail;
    KeepTail(tail, std::string_view(buffer, block));
    for (;;) {
        const bool afterCR = buffer[block - 1] == '\r';
        status = RecvLine(buffer, size);
        const std::size_t got = status == 0 ? CompleteLineLength(buffer, block, afterCR) : block;
        if (status != 0 && status != Imap4Status::kLineTooLong) {
            return status;
        }
        const std::string_view piece(buffer, got);
        if (!cut && line.size() + piece.size() <= room) {
            line.append(piece);
        } else {
            cut = true;
        }
        KeepTail(tail, piece);
        if (status == 0) {
            break;
        }
    }
    if (!cut) {
        return 0;
    }
    line.resize(std::min(line.size(), kLineRoom));
    if (line.ends_with('\r')) {
        line.pop_back();
    }
    line.append(kLineEnd);
    if (const std::optional<std::size_t> announced = AnnouncedLiteralSize(tail)) {
        // The cut line still announces its literal, so that the reader stays in step.
        line.erase(line.size() - kLineEnd.size());
        line += "{" + std::to_string(*announced) + "}";
        line.append(kLineEnd);
    }
    return 0;
}

int16_t Imap4Core::ReadLiteral(std::size_t size, std::string* into) {
    std::vector<char> discard;
    if (into != nullptr) {
        into->reserve(std::min(size, kLiteralReserve));
    } else {
        discard.resize(std::min(size, kLiteralBlock));
    }
    std::size_t remaining = size;
    while (remaining > 0) {
        const std::size_t block = std::min(remaining, kLiteralBlock);
        char* target = discard.data();
        if (into != nullptr) {
            const std::size_t old = into->size();
            into->resize(old + block);
            target = into->data() + old;
        }
        const int16_t status = RecvUpTo(target, static_cast<int32_t>(block));
        if (status != 0) {
            if (into != nullptr) {
                into->resize(size - remaining);
            }
            return status;
        }
        remaining -= block;
    }
    return 0;
}

int16_t Imap4AfterNoMemory(Imap4Core* core) noexcept {
    if (core != nullptr) {
        core->m_bConnected = 0;
        core->CloseConnection();
        try {
            core->Err(Imap4Status::kNoMemory);
        } catch (const std::bad_alloc&) {
            // Nothing more can be reported.
        }
    }
    return Imap4Status::kNoMemory;
}

}  // namespace Korvel
