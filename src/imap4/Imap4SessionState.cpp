// The engine's knowledge of the server and the selected mailbox (see
// Imap4SessionState.h).
#include "imap4/Imap4SessionState.h"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace Korvel {
namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

template <typename Number = uint32_t>
std::optional<Number> NumberOf(std::string_view text) {
    Number value = 0;
    const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || next == text.data()) {
        return std::nullopt;
    }
    return value;
}

/// The word after `from` (up to a blank, "]" or the end).
std::string_view WordAt(std::string_view text, std::size_t from) {
    text = text.substr(std::min(from, text.size()));
    return text.substr(0, text.find_first_of(" ]"));
}

/// The text of response code `code` ("[CODE text]") in `line`, when it has one.
std::optional<std::string_view> ResponseCode(std::string_view line, std::string_view code) {
    const std::size_t open = line.find('[');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view rest = line.substr(open + 1);
    if (!StartsWithNoCase(rest, code) ||
        (rest.size() > code.size() && rest[code.size()] != ' ' && rest[code.size()] != ']')) {
        return std::nullopt;
    }
    rest.remove_prefix(std::min(rest.size(), code.size() + 1));
    return rest.substr(0, rest.find(']'));
}

/// The words of a COPYUID / APPENDUID code: "validity [source] target". A code
/// with anything else (a missing or extra word, a validity that is no number,
/// a set with other characters) is none.
std::optional<Imap4SessionState::AssignedUids> AssignedUidsOf(std::string_view text,
                                                              bool withSource) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const std::size_t blank = text.find(' ');
        if (blank != 0) {
            words.push_back(text.substr(0, blank));
        }
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    const std::size_t count = withSource ? 3 : 2;
    if (words.size() != count) {
        return std::nullopt;
    }
    const std::optional<uint32_t> validity = NumberOf(words[0]);
    for (std::size_t i = 1; i < count; ++i) {
        if (words[i].find_first_not_of("0123456789:,") != std::string_view::npos) {
            return std::nullopt;
        }
    }
    if (!validity) {
        return std::nullopt;
    }
    Imap4SessionState::AssignedUids uids;
    uids.uidValidity = *validity;
    uids.source = withSource ? std::string(words[1]) : std::string();
    uids.target = std::string(words[count - 1]);
    return uids;
}

}  // namespace

void Imap4SessionState::Reset() {
    ForgetCapabilities();
    ResetMailbox();
}

void Imap4SessionState::ResetMailbox() {
    m_exists.reset();
    m_uidValidity.reset();
    m_uidNext.reset();
    m_highestModSeq.reset();
    m_expunged.clear();
}

void Imap4SessionState::ForgetAssignedUids() {
    m_copyUids.reset();
    m_appendUids.reset();
}

void Imap4SessionState::ForgetCapabilities() {
    m_capabilitiesKnown = false;
    m_capabilities.clear();
}

bool Imap4SessionState::HasCapability(std::string_view capability) const {
    return std::any_of(m_capabilities.begin(), m_capabilities.end(),
                       [&](const std::string& name) { return EqualsNoCase(name, capability); });
}

void Imap4SessionState::TakeCapabilities(std::string_view list) {
    m_capabilities.clear();
    m_capabilitiesKnown = true;
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        if (blank != 0) {
            m_capabilities.emplace_back(list.substr(0, blank));
        }
        list = blank == std::string_view::npos ? std::string_view() : list.substr(blank + 1);
    }
}

void Imap4SessionState::Observe(std::string_view line) {
    while (line.ends_with('\n') || line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    if (!line.starts_with("* ")) {
        return;
    }
    ObserveCompletion(line);
    const std::string_view body = line.substr(2);
    if (StartsWithNoCase(body, "CAPABILITY ")) {
        TakeCapabilities(body.substr(11));
        return;
    }
    if (StartsWithNoCase(body, "OK ")) {
        if (const auto value = ResponseCode(body, "UIDVALIDITY")) {
            m_uidValidity = NumberOf(WordAt(*value, 0));
        } else if (const auto next = ResponseCode(body, "UIDNEXT")) {
            m_uidNext = NumberOf(WordAt(*next, 0));
        } else if (const auto modseq = ResponseCode(body, "HIGHESTMODSEQ")) {
            m_highestModSeq = NumberOf<uint64_t>(WordAt(*modseq, 0));
        } else if (ResponseCode(body, "NOMODSEQ")) {
            m_highestModSeq.reset();
        }
        return;
    }
    const std::size_t blank = body.find(' ');
    if (blank == std::string_view::npos) {
        return;
    }
    const std::optional<uint32_t> number = NumberOf(body.substr(0, blank));
    const std::string_view kind = body.substr(blank + 1);
    if (!number ||
        body.substr(0, blank).find_first_not_of("0123456789") != std::string_view::npos) {
        return;
    }
    if (EqualsNoCase(kind, "EXISTS")) {
        m_exists = *number;
    } else if (EqualsNoCase(kind, "EXPUNGE") && *number > 0) {
        m_expunged.push_back(*number);
        if (m_exists && *m_exists > 0) {
            --*m_exists;
        }
    }
}

void Imap4SessionState::ObserveCompletion(std::string_view line) {
    if (const auto codeText = ResponseCode(line, "CAPABILITY")) {
        TakeCapabilities(*codeText);
    } else if (const auto copied = ResponseCode(line, "COPYUID")) {
        m_copyUids = AssignedUidsOf(*copied, true);
    } else if (const auto appended = ResponseCode(line, "APPENDUID")) {
        m_appendUids = AssignedUidsOf(*appended, false);
    }
}

std::optional<uint32_t> Imap4SessionState::SequenceNow(uint32_t sequence, std::size_t mark) const {
    for (std::size_t i = std::min(mark, m_expunged.size()); i < m_expunged.size(); ++i) {
        if (m_expunged[i] == sequence) {
            return std::nullopt;
        }
        if (m_expunged[i] < sequence) {
            --sequence;
        }
    }
    return sequence;
}

std::string SequenceSetOf(std::vector<uint32_t> uids) {
    std::sort(uids.begin(), uids.end());
    uids.erase(std::unique(uids.begin(), uids.end()), uids.end());
    std::string set;
    for (std::size_t i = 0; i < uids.size();) {
        std::size_t j = i;
        while (j + 1 < uids.size() && uids[j + 1] == uids[j] + 1) {
            ++j;
        }
        set += (set.empty() ? "" : ",") + std::to_string(uids[i]);
        if (j > i) {
            set += ":" + std::to_string(uids[j]);
        }
        i = j + 1;
    }
    return set;
}

}  // namespace Korvel
