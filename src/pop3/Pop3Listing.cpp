// The maildrop listings (RFC 1939 sections 5 and 7): LIST lines, formatted items
// (string form of ListMail), and UIDL.
//
// Every list grows with the lines actually received: a count in a status line is
// never used to size anything, a listing longer than its count is kept whole and
// read to its end, and counts saturate at 32,767.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/HostString.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Numbers.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

/// A status line that carries the count: at least five bytes, the fifth a digit
/// ("+OK 2 messages").
bool StatesCount(const char* reply) {
    return std::strlen(reply) >= 5 && reply[4] >= '0' && reply[4] <= '9';
}

}  // namespace

int16_t Pop3Core::ReadMessageNumbers(std::vector<int32_t>& numbers, std::vector<int32_t>* sizes) {
    for (;;) {
        const char* line = ReceiveLine();
        if (line == nullptr) {
            ErrorMessage(Pop3Status::kReceiveFailed);
            return Pop3Status::kReceiveFailed;
        }
        const std::string_view text(line, ReceivedLineLength());
        if (IsTerminator(line, text.size())) {
            return 0;
        }
        numbers.push_back(LeadingNumber(text));
        if (sizes != nullptr) {
            const std::size_t space = text.find(' ');
            sizes->push_back(
                space == std::string_view::npos ? 0 : LeadingNumber(text.substr(space + 1)));
        }
    }
}

int16_t Pop3Core::ReadListing(std::vector<int32_t>& numbers, bool& refused) {
    refused = false;
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    const char* reply = nullptr;
    if (const int16_t status = Exchange("LIST", reply); status != 0) {
        return ShowFailure(status);
    }
    if (IsFailureReply(reply)) {
        RecordFailureReply(reply);
        m_sMessageCount = 0;
        refused = true;
        return 0;
    }
    return ReadMessageNumbers(numbers, nullptr);
}

// ---- ListMessageID ---------------------------------------------------------------------

int16_t Pop3Core::ListMessageID(int16_t& MsgID, OptionalList& MsgIDList) {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    const char* reply = nullptr;
    if (const int16_t status = Exchange("LIST", reply); status != 0) {
        return ShowFailure(status);
    }
    auto refused = [&](const char* line) {
        RecordFailureReply(line);
        m_sMessageCount = 0;
        MsgIDList.reset();
        return int16_t{0};
    };
    if (IsFailureReply(reply)) {
        return refused(reply);
    }
    if (!StatesCount(reply)) {
        // No count: read the listing to count it, then ask for it again. None of
        // these failures is shown.
        for (;;) {
            const char* line = ReceiveLine();
            if (line == nullptr) {
                return Pop3Status::kReceiveFailed;
            }
            if (IsTerminator(line, ReceivedLineLength())) {
                break;
            }
        }
        if (const int16_t status = Exchange("LIST", reply); status != 0) {
            return status;
        }
        if (IsFailureReply(reply)) {
            return refused(reply);
        }
    }

    if (m_MessagePartial == tkMsgPartial) {
        std::vector<int32_t> numbers;
        std::vector<int32_t> sizes;
        try {
            if (const int16_t status = ReadMessageNumbers(numbers, &sizes); status != 0) {
                return status;
            }
        } catch (const std::bad_alloc&) {
            ErrorMessage(Pop3Status::kNoMemory);
            return Pop3Status::kNoMemory;
        }
        m_sMessageCount = Saturated(numbers.size());
        const int16_t status = ListMessageIDPartial(numbers, sizes, MsgID, MsgIDList);
        if (status != 0) {
            ErrorMessage(status);
        }
        return status;
    }

    // Single mode: every LIST line up to the terminator, however many the status
    // line announced, so that the next reply is the next command's.
    std::vector<std::string> lines;
    for (;;) {
        const char* line = ReceiveLine();
        if (line == nullptr) {
            MsgIDList.reset();
            ErrorMessage(Pop3Status::kListFailed);
            return Pop3Status::kListFailed;
        }
        if (IsTerminator(line, ReceivedLineLength())) {
            break;
        }
        lines.push_back(HostString::FromMBString(line));
    }
    m_sMessageCount = Saturated(lines.size());
    MsgID = m_sMessageCount;
    MsgIDList = std::move(lines);
    return 0;
}

// ---- ListMail (string form) ---------------------------------------------------------------

int16_t Pop3Core::ListMail(int16_t& MsgID, OptionalList& MsgIDList) {
    std::vector<int32_t> numbers;
    bool refused = false;
    if (const int16_t status = ReadListing(numbers, refused); status != 0 || refused) {
        return status;
    }

    const int32_t shownBefore = m_nMessagesShown;
    if (m_MessagePartial == tkMsgPartial) {
        const int16_t status = ListMailPartial(numbers, MsgID, MsgIDList);
        if (status == 0) {
            return 0;
        }
        if (m_nMessagesShown == shownBefore) {
            ErrorMessage(Pop3Status::kListFailed);
        }
        return Pop3Status::kListFailed;
    }

    std::vector<std::string> items;
    items.reserve(numbers.size());
    for (const int32_t number : numbers) {
        ListingItem item;
        if (MakeFormattedItem(number, item, nullptr) != 0) {
            MsgIDList.reset();
            if (m_nMessagesShown == shownBefore) {
                ErrorMessage(Pop3Status::kListFailed);
            }
            return Pop3Status::kListFailed;
        }
        items.push_back(HostString::FromMBString(item.text.c_str()));
    }
    m_sMessageCount = Saturated(items.size());
    MsgID = m_sMessageCount;
    MsgIDList = std::move(items);
    return 0;
}

// ---- UIDL ------------------------------------------------------------------------------------

int16_t Pop3Core::GetUIDL(int16_t sMsgId, std::optional<std::string>& uidl) {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    const char* reply = nullptr;
    int16_t status =
        JudgedExchange("UIDL " + std::to_string(sMsgId), Pop3Status::kCommandRefused, reply);
    if (status == 0) {
        const std::string_view text(reply);
        const std::size_t first = text.find(' ');
        const std::size_t second =
            first == std::string_view::npos ? first : text.find(' ', first + 1);
        if (first == std::string_view::npos ||
            (m_bNumbering == 0 && second == std::string_view::npos)) {
            RecordFailureReply(reply);
            status = Pop3Status::kBadUidl;
        } else {
            const std::size_t from = m_bNumbering != 0 ? first + 1 : second + 1;
            uidl = HostString::FromMBString(std::string(text.substr(from)).c_str());
        }
    }
    return ShowFailure(status);
}

int16_t Pop3Core::GetUIDLList(int16_t& pCount, OptionalList& IdList) {
    if (const int16_t guard = CheckSession(true); guard != 0) {
        return guard;
    }
    const char* reply = nullptr;
    int16_t status = JudgedExchange("UIDL", Pop3Status::kCommandRefused, reply);
    std::vector<std::string> ids;
    while (status == 0) {
        const char* line = ReceiveLine();
        if (line == nullptr) {
            status = Pop3Status::kRetrieveFailed;
            break;
        }
        const std::string_view text(line, ReceivedLineLength());
        if (IsTerminator(line, text.size())) {
            break;
        }
        if (m_bNumbering != 0) {
            ids.push_back(HostString::FromMBString(line));
            continue;
        }
        const std::size_t space = text.find(' ');
        if (space == std::string_view::npos) {
            RecordFailureReply(line);
            status = Pop3Status::kBadUidl;
            break;
        }
        ids.push_back(HostString::FromMBString(line + space + 1));
    }
    if (status != 0) {
        return ShowFailure(status);
    }
    pCount = Saturated(ids.size());
    IdList = std::move(ids);
    return 0;
}

}  // namespace Korvel
