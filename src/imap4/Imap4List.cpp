// ListMail: one formatted entry and one flag value per message of the selected
// mailbox, from "FETCH 1:* (FLAGS BODY.PEEK[HEADER...])" (RFC 3501 section 6.4.5).
//
// Only "* n FETCH" responses carrying header data make entries: unsolicited
// EXISTS, EXPUNGE and RECENT lines, and FETCH responses that only report flags,
// change nothing. The header comes from the literal that ends the FETCH line,
// wherever FLAGS stands before it.
//
// Statuses: 2015 no ListMailFormat; 2018 a message's header item came without
// data; 2009-2014 transport and completion.
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4ListFormat.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

constexpr const char* kQuickListCommand =
    "FETCH 1:* (FLAGS BODY.PEEK[HEADER.FIELDS.NOT (RECEIVED)])";
constexpr const char* kFullListCommand = "FETCH 1:* (FLAGS BODY.PEEK[HEADER])";

}  // namespace

int16_t Imap4Core::ListMail(int32_t& NumOfMails, std::optional<std::vector<std::string>>& MailList,
                            std::optional<std::vector<int32_t>>& FlagList) {
    if (m_ListMailFormat.IsEmpty()) {
        Err(Imap4Status::kBadListFormat);
        return Imap4Status::kBadListFormat;
    }
    m_MailList.clear();
    m_FlagList.clear();
    m_nListCount = 0;
    const int16_t status = RunCommand(
        kModeListMail, Imap4Command(m_bQuickList != 0 ? kQuickListCommand : kFullListCommand));
    if (status == 0) {
        std::vector<std::string> entries;
        entries.reserve(m_MailList.size());
        for (const CString& entry : m_MailList) {
            entries.push_back(ToHostText(View(entry)));
        }
        NumOfMails = m_nListCount;
        MailList = std::move(entries);
        FlagList = m_FlagList;
    }
    m_MailList.clear();
    m_FlagList.clear();
    m_nListCount = 0;
    return status;
}

int16_t Imap4Core::ListMailEntry(const Imap4Response& response) {
    const std::string_view line = response.FirstLine();
    if (!IsFetchResponse(line)) {
        return 0;
    }
    if (response.literals.empty()) {
        // a FETCH that only reports flags (another session changed them) is no entry
        return line.find("BODY[") == std::string_view::npos ? 0 : Imap4Status::kNoSize;
    }
    m_FlagList.push_back(ParseFlags(line));
    m_szHeader = DecodeHeaderLiteral(response.literals.front());
    const std::string entry =
        BuildListEntry(View(m_ListMailFormat), m_szHeader, m_bNumbering != 0, m_nListCount + 1);
    m_MailList.emplace_back(entry.data(), static_cast<int>(entry.size()));
    ++m_nListCount;
    return 0;
}

}  // namespace Korvel
