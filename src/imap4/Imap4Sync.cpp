// What a program that keeps a copy of a mailbox needs beyond RFC 3501: the
// messages whose flags changed since a mod-sequence (CONDSTORE, RFC 7162 section
// 3.1.4: "FETCH 1:* (FLAGS) (CHANGEDSINCE n)", by UID with UseUid), and the
// mailbox list with each name's attributes, the special-use ones included (RFC
// 6154: \Sent, \Trash, \Drafts, \Junk, \Archive, \All, \Flagged), asked for with
// "RETURN (SPECIAL-USE)" (RFC 5258) where the server offers SPECIAL-USE.
//
// A listed name is read as the grammar writes it (an atom, a quoted string with
// its escapes, or a literal) and decoded from modified UTF-7, so that the host
// can select it as it came.
//
// Unsolicited FETCH responses that come during the fetch (the server telling of
// another session's change) are changes too: each message counts once.
//
// Statuses: 2031 no CONDSTORE (nothing sent); 2028 a changed message's UID
// missing (UseUid); 2011 an unsafe reference or pattern; 2009-2014.
#include <string>
#include <unordered_map>
#include <vector>

#include "codec/Unicode.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4ListFormat.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

/// The parenthesised attribute list of a "* LIST (...)" line, and where it ends.
std::string_view AttributesOf(std::string_view line, std::size_t& end) {
    const std::size_t open = line.find('(');
    const std::size_t close = open == std::string_view::npos ? open : line.find(')', open);
    if (close == std::string_view::npos) {
        end = line.size();
        return {};
    }
    end = close + 1;
    return line.substr(open + 1, close - open - 1);
}

/// Skips one blank-separated field (NIL, an atom or a quoted string) at `at`.
std::size_t SkipField(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    if (at < text.size() && text[at] == '"') {
        for (++at; at < text.size() && text[at] != '"'; ++at) {
            at += text[at] == '\\' ? 1 : 0;
        }
        return std::min(text.size(), at + 1);
    }
    while (at < text.size() && text[at] != ' ') {
        ++at;
    }
    return at;
}

/// The name field from `at`: a quoted string unescaped, or an atom; nullopt when
/// there is none (the name then came as a literal).
std::optional<std::string> NameField(std::string_view text, std::size_t at) {
    while (at < text.size() && text[at] == ' ') {
        ++at;
    }
    while (text.ends_with('\n') || text.ends_with('\r')) {
        text.remove_suffix(1);
    }
    if (at >= text.size() || AnnouncedLiteralSize(text.substr(at))) {
        return std::nullopt;
    }
    if (text[at] != '"') {
        return std::string(text.substr(at, text.find(' ', at) - at));
    }
    std::string name;
    for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) {
            ++at;
        }
        name.push_back(text[at]);
    }
    return name;
}

/// A message reported twice (the server's own news of another session's change
/// beside the answer to the fetch) counts once, where it came first, with the
/// flags it came with last.
void KeepLastOfEach(std::vector<int32_t>& numbers, std::vector<int32_t>& flags) {
    std::unordered_map<int32_t, std::size_t> firstAt;
    std::vector<int32_t> keptNumbers;
    std::vector<int32_t> keptFlags;
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const auto [at, fresh] = firstAt.try_emplace(numbers[i], keptNumbers.size());
        if (fresh) {
            keptNumbers.push_back(numbers[i]);
            keptFlags.push_back(flags[i]);
        } else {
            keptFlags[at->second] = flags[i];
        }
    }
    numbers = std::move(keptNumbers);
    flags = std::move(keptFlags);
}

}  // namespace

int16_t Imap4Core::FetchChangedSince(int64_t modSeq, std::vector<int32_t>& numbers,
                                     std::vector<int32_t>& flags) {
    if (const int16_t asked = KnowCapabilities(); asked != 0) {
        return asked;
    }
    if (!m_session.HasCapability("CONDSTORE")) {
        Err(Imap4Status::kNotOffered);
        return Imap4Status::kNotOffered;
    }
    m_SearchResults.clear();
    m_FlagList.clear();
    if (m_session.Exists() == 0U) {
        numbers.clear();
        flags.clear();
        return 0;
    }
    Imap4Command command(MessageVerb("FETCH"));
    command.Text("1:* (FLAGS) (CHANGEDSINCE " + std::to_string(std::max<int64_t>(modSeq, 0)) + ")");
    const int16_t status = RunCommand(kModeChangedSince, command);
    if (status == 0) {
        KeepLastOfEach(m_SearchResults, m_FlagList);
        numbers = std::move(m_SearchResults);
        flags = std::move(m_FlagList);
    }
    m_SearchResults.clear();
    m_FlagList.clear();
    return status;
}

int32_t Imap4Core::MessageNumberOf(const Imap4Response& response) const {
    if (m_bUseUid == 0) {
        return FetchMessageNumber(response.FirstLine());
    }
    const std::optional<FetchData> data = ReadFetchData(response);
    const std::optional<uint32_t> uid = data ? data->Uid() : std::nullopt;
    return uid && *uid <= static_cast<uint32_t>(INT32_MAX) ? static_cast<int32_t>(*uid) : 0;
}

int16_t Imap4Core::TakeChangedMessage(const Imap4Response& response) {
    const std::string_view line = response.FirstLine();
    if (!IsFetchResponse(line)) {
        return 0;
    }
    const int32_t number = MessageNumberOf(response);
    if (number == 0) {
        return Imap4Status::kUnreadableData;
    }
    m_SearchResults.push_back(number);
    m_FlagList.push_back(ParseFlags(line));
    return 0;
}

int16_t Imap4Core::ListMailBoxAttributes(const CString& MailBox, const CString& SearchArg,
                                         std::vector<std::string>& names,
                                         std::vector<std::string>& attributes) {
    if (const int16_t asked = KnowCapabilities(); asked != 0) {
        return asked;
    }
    const bool specialUse = m_session.HasCapability("SPECIAL-USE");
    m_MailBoxAttributes.clear();
    std::optional<std::vector<std::string>> listed;
    int32_t count = 0;
    const int16_t status = ListNames(kModeListAttributes, "LIST", MailBox, SearchArg, listed, count,
                                     specialUse ? " RETURN (SPECIAL-USE)" : "");
    if (status == 0 && listed) {
        names = std::move(*listed);
        attributes = std::move(m_MailBoxAttributes);
    }
    m_MailBoxAttributes.clear();
    return status;
}

int16_t Imap4Core::AddNameWithAttributes(const Imap4Response& response) {
    const std::string_view line = response.FirstLine();
    if (!line.starts_with("* LIST ")) {
        return 0;
    }
    std::size_t end = 0;
    const std::string_view attributes = AttributesOf(line, end);
    const std::optional<std::string> field = NameField(line, SkipField(line, end));
    const std::string name =
        field ? *field : (response.literals.empty() ? std::string() : response.literals.front());
    CString decoded;
    DecodeUTF7(name.c_str(), decoded);
    m_MailBoxList.push_back(decoded);
    ++m_lNumOfMailBoxes;
    m_MailBoxAttributes.push_back(Unicode::Sanitized(attributes));
    return 0;
}

}  // namespace Korvel
