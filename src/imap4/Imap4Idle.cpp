// Waiting for the server to tell of changes to the selected mailbox: IDLE (RFC
// 2177) where offered, NOOP polling elsewhere.
//
// IDLE: "tkN IDLE", the server's "+" continuation, then the wait: untagged
// EXISTS, EXPUNGE, FETCH, RECENT and VANISHED responses are changes (the session
// state takes them in as always). The wait ends at the first change, at the
// time-out, or when StopIdle is called from another thread; then "DONE" goes
// out and the responses up to the completion are read (changes among them are
// kept too). Servers may drop an IDLE after 30 minutes, so a longer wait ends
// its IDLE after m_lIdleRenewInterval and issues a new one.
//
// The wait is the transport's ordinary wait for received data (WaitForData), in
// slices of at most kStopCheckMs so that a stop is seen within that time; with
// PumpMessage the host's pump runs after each quiet slice.
// Without IDLE a NOOP goes out every m_lPollInterval, and its untagged responses
// are the changes.
//
// Statuses: 2011-2013 the server refused IDLE or NOOP; 2009, 2010, 2014.
#include <algorithm>
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"
#include "platform/Clock.h"

namespace Korvel {
namespace {

/// How often a wait looks whether StopIdle was called.
constexpr int64_t kStopCheckMs = 50;
constexpr std::string_view kDone = "DONE\r\n";

bool IsWordNoCase(std::string_view text, std::string_view word) {
    return text.size() == word.size() &&
           std::equal(text.begin(), text.end(), word.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) == b;
           });
}

/// The response less "* " and its CR LF when it tells of a change, else empty.
std::string ChangeOf(std::string_view line) {
    while (line.ends_with('\n') || line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (!line.starts_with("* ")) {
        return {};
    }
    const std::string_view body = line.substr(2);
    if (body.size() > 9 && IsWordNoCase(body.substr(0, 9), "VANISHED ")) {
        return std::string(body);
    }
    const std::size_t blank = body.find(' ');
    if (blank == 0 || blank == std::string_view::npos ||
        body.substr(0, blank).find_first_not_of("0123456789") != std::string_view::npos) {
        return {};
    }
    std::string_view kind = body.substr(blank + 1);
    kind = kind.substr(0, kind.find(' '));
    for (const std::string_view word : {"EXISTS", "EXPUNGE", "FETCH", "RECENT"}) {
        if (IsWordNoCase(kind, word)) {
            return std::string(body);
        }
    }
    return {};
}

int64_t ElapsedSince(uint32_t start) {
    return static_cast<int64_t>(static_cast<uint32_t>(Platform::GetTickCount() - start));
}

}  // namespace

int16_t Imap4Core::TakeIdleChange(const Imap4Response& response) {
    std::string change = ChangeOf(response.FirstLine());
    if (!change.empty()) {
        m_idleChanges.push_back(std::move(change));
    }
    return 0;
}

int16_t Imap4Core::Idle(int32_t timeoutMs, std::vector<std::string>& changes) {
    m_idleChanges.clear();
    const uint32_t start = Platform::GetTickCount();
    const int64_t limit = timeoutMs > 0 ? timeoutMs : -1;
    int16_t status = KnowCapabilities();
    if (status == 0 && !m_session.HasCapability("IDLE")) {
        status = PollForChanges(start, limit);
    } else if (status == 0) {
        bool renew = true;
        while (status == 0 && renew && m_idleChanges.empty() && !m_idleStop.load()) {
            renew = false;
            status = IdleOnce(start, limit, renew);
        }
    }
    m_idleStop.store(false);
    m_nResponseMode = kModeNone;
    if (status == 0) {
        changes = std::move(m_idleChanges);
    }
    m_idleChanges.clear();
    return status;
}

Transport::WaitOutcome Imap4Core::WaitInIdle(uint32_t start, int64_t untilMs) {
    for (;;) {
        const int64_t left = untilMs - ElapsedSince(start);
        if (m_idleStop.load() || left <= 0) {
            return WaitOutcome::Quiet;
        }
        const WaitOutcome outcome = WaitForData(static_cast<int32_t>(std::min(left, kStopCheckMs)));
        if (outcome != WaitOutcome::Quiet) {
            return outcome;
        }
    }
}

int16_t Imap4Core::ReadIdleResponse(const std::string& tag, bool& done, bool& continued) {
    Imap4Response response;
    // only the first line tells the change: literals are drained, not kept
    if (const int16_t status = ReadResponse(response, false); status != 0) {
        return status;
    }
    if (response.IsUntagged()) {
        m_session.Observe(response);
        TakeIdleChange(response);
    }
    continued = response.IsContinuation();
    done = response.IsCompletionOf(tag);
    if (done) {
        m_session.ObserveCompletion(response.FirstLine());
        return JudgeCompletion(response, tag);
    }
    return response.status;
}

int16_t Imap4Core::IdleOnce(uint32_t start, int64_t limitMs, bool& renew) {
    m_nResponseMode = kModeIdle;
    const std::string tag = TakeNextTag();
    const std::string line = tag + " IDLE\r\n";
    if (Send(line.c_str()) != 0) {
        Err(Imap4Status::kSendFailed);
        return Imap4Status::kSendFailed;
    }
    bool done = false;
    bool continued = false;
    int16_t status = 0;
    while (status == 0 && !done && !continued) {
        status = ReadIdleResponse(tag, done, continued);
    }
    // Waiting: until a change, the time-out, the renewal or a stop.
    const int64_t renewAt = ElapsedSince(start) + std::max(m_lIdleRenewInterval, 1);
    const int64_t until = limitMs < 0 ? renewAt : std::min(limitMs, renewAt);
    while (status == 0 && !done && m_idleChanges.empty()) {
        const WaitOutcome outcome = WaitInIdle(start, until);
        if (outcome == WaitOutcome::Failed) {
            status = Imap4Status::kReceiveFailed;
        } else if (outcome == WaitOutcome::Quiet) {
            renew = until == renewAt && !m_idleStop.load();
            break;
        } else {
            status = ReadIdleResponse(tag, done, continued);
        }
    }
    if (status == 0 && !done) {
        status = Send(kDone.data()) != 0 ? Imap4Status::kSendFailed : 0;
    }
    while (status == 0 && !done) {
        status = ReadIdleResponse(tag, done, continued);
    }
    m_nResponseMode = kModeNone;
    if (status != 0) {
        Err(status);
    }
    return status;
}

int16_t Imap4Core::PollForChanges(uint32_t start, int64_t limitMs) {
    for (;;) {
        const int16_t status = RunCommand(kModeIdle, Imap4Command("NOOP"));
        if (status != 0 || !m_idleChanges.empty()) {
            return status;
        }
        const int64_t next = ElapsedSince(start) + std::max(m_lPollInterval, 1);
        const int64_t until = limitMs < 0 ? next : std::min(limitMs, next);
        if (WaitInIdle(start, until) == WaitOutcome::Failed) {
            Err(Imap4Status::kReceiveFailed);
            return Imap4Status::kReceiveFailed;
        }
        if (m_idleStop.load() || (limitMs >= 0 && ElapsedSince(start) >= limitMs)) {
            return 0;
        }
    }
}

}  // namespace Korvel
