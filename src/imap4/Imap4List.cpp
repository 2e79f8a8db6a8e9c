// ListMail: one formatted entry and one flag value per message of the selected
// mailbox, from "FETCH 1:* (FLAGS BODY.PEEK[HEADER...])" (RFC 3501 section 6.4.5).
//
// Only "* n FETCH" responses carrying header data make entries: unsolicited
// EXISTS, EXPUNGE and RECENT lines, and FETCH responses that only report flags,
// change nothing. The header is the response's BODY[...] item, a literal or a
// quoted string, wherever FLAGS stands beside it. Each entry is numbered by its response's own
// message number, and the entries (with their flags) are in message order
// whatever order the server answered in. A selected mailbox that holds no
// message (EXISTS 0) lists nothing, and nothing is sent for it: "1:*" names no
// message there and servers refuse it.
//
// A part of the mailbox is listed the same way: a set of sequence numbers, or of
// UIDs with UseUid ("UID FETCH set ..."), or the newest n messages, whose numbers
// the last EXISTS gives, so that nothing else is fetched. With UseUid each entry
// is numbered by its UID (the FETCH response's UID item), and the entries are in
// UID order.
//
// Statuses: 2015 no ListMailFormat; 2018 a message's header item came without
// data; 2021 an unsafe set, or a newest count below 1 or without a selected
// mailbox; 2028 a UID missing in a response; 2009-2014 transport and completion.
#include <algorithm>
#include <cctype>
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4ListFormat.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

constexpr std::string_view kQuickListItems = "BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])";
constexpr std::string_view kFullListItems = "BODY.PEEK[HEADER])";

/// The header item of a listing's FETCH response: the one whose name begins
/// with "BODY[" (the section as the server echoes it).
const FetchValue* HeaderItem(const FetchData& data) {
    constexpr std::string_view kBody = "BODY[";
    for (const auto& [name, value] : data.items) {
        const bool body =
            name.size() >= kBody.size() &&
            std::equal(kBody.begin(), kBody.end(), name.begin(), [](char want, char got) {
                return want == std::toupper(static_cast<unsigned char>(got));
            });
        if (body) {
            return &value;
        }
    }
    return nullptr;
}

}  // namespace

int16_t Imap4Core::ListMail(int32_t& NumOfMails, std::optional<std::vector<std::string>>& MailList,
                            std::optional<std::vector<int32_t>>& FlagList) {
    return ListMailIn("1:*", false, NumOfMails, MailList, FlagList);
}

int16_t Imap4Core::ListNewestMails(int32_t count, int32_t& NumOfMails,
                                   std::optional<std::vector<std::string>>& MailList,
                                   std::optional<std::vector<int32_t>>& FlagList) {
    const std::optional<uint32_t> exists = m_session.Exists();
    if (count < 1 || !exists) {
        Err(Imap4Status::kBadMessageId);
        return Imap4Status::kBadMessageId;
    }
    const uint32_t last = *exists;
    const uint32_t first =
        last > static_cast<uint32_t>(count) ? last - static_cast<uint32_t>(count) + 1 : 1;
    const std::string set =
        last == 0 ? std::string("1:*") : std::to_string(first) + ":" + std::to_string(last);
    return ListMailIn(set, true, NumOfMails, MailList, FlagList);
}

int16_t Imap4Core::ListMailIn(std::string_view set, bool bySequence, int32_t& NumOfMails,
                              std::optional<std::vector<std::string>>& MailList,
                              std::optional<std::vector<int32_t>>& FlagList) {
    if (m_ListMailFormat.IsEmpty()) {
        Err(Imap4Status::kBadListFormat);
        return Imap4Status::kBadListFormat;
    }
    if (const int16_t refused = CheckSequenceSet(set); refused != 0) {
        Err(refused);
        return refused;
    }
    m_MailList.clear();
    m_FlagList.clear();
    m_listNumbers.clear();
    m_nListCount = 0;
    const bool byUid = m_bUseUid != 0 && !bySequence;
    Imap4Command command(byUid ? "UID FETCH " : "FETCH ");
    command.Text(set).Text(m_bUseUid != 0 && !byUid ? " (UID FLAGS " : " (FLAGS ");
    command.Text(m_bQuickList != 0 ? kQuickListItems : kFullListItems);
    const int16_t status = NamesNoMessage(set) ? 0 : RunCommand(kModeListMail, command);
    if (status == 0) {
        std::vector<std::size_t> order(m_MailList.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
            return m_listNumbers[a] < m_listNumbers[b];
        });
        std::vector<std::string> entries;
        std::vector<int32_t> flags;
        entries.reserve(order.size());
        flags.reserve(order.size());
        for (const std::size_t i : order) {
            entries.emplace_back(View(m_MailList[i]));
            flags.push_back(m_FlagList[i]);
        }
        NumOfMails = m_nListCount;
        MailList = std::move(entries);
        FlagList = std::move(flags);
    }
    m_MailList.clear();
    m_FlagList.clear();
    m_listNumbers.clear();
    m_nListCount = 0;
    return status;
}

int16_t Imap4Core::ListMailEntry(const Imap4Response& response) {
    const std::string_view line = response.FirstLine();
    if (!IsFetchResponse(line)) {
        return 0;
    }
    const std::optional<FetchData> data = ReadFetchData(response);
    const FetchValue* header = data ? HeaderItem(*data) : nullptr;
    if (header == nullptr) {
        // a FETCH that only reports flags (another session changed them) is no entry
        return line.find("BODY[") == std::string_view::npos ? 0 : Imap4Status::kNoSize;
    }
    if (!header->IsString()) {
        return Imap4Status::kNoSize;  // NIL
    }
    const int32_t number = MessageNumberOf(response);
    if (number == 0) {
        return Imap4Status::kUnreadableData;
    }
    m_FlagList.push_back(ParseFlags(line));
    m_listNumbers.push_back(number);
    m_szHeader = DecodeHeaderLiteral(header->Text());
    const std::string entry =
        BuildListEntry(View(m_ListMailFormat), m_szHeader, m_bNumbering != 0, number);
    m_MailList.emplace_back(entry.data(), static_cast<int>(entry.size()));
    ++m_nListCount;
    return 0;
}

}  // namespace Korvel
