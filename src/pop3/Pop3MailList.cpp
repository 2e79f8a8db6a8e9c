// The mail list of split messages (RFC 2046 section 5.2.2, message/partial): the
// partial description of a message from its Content-Type, the grouping of the
// fragments of one id into one entry, and the deletion of a whole group.
//
// Numbers from the server never index anything unchecked: a fragment whose number
// or total is below 1, whose number is above its total, or whose total differs
// from its group's is listed as an ordinary message. Ids of any length are
// compared whole, byte for byte.
#include <algorithm>
#include <cstring>
#include <new>
#include <string>

#include "codec/HeaderFields.h"
#include "foundation/HostString.h"
#include "pop3/Pop3Core.h"
#include "pop3/Pop3Numbers.h"
#include "pop3/Pop3Status.h"

namespace Korvel {

namespace {

bool IsWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::size_t SkipWhiteSpace(std::string_view text, std::size_t i) {
    while (i < text.size() && IsWhiteSpace(text[i])) {
        ++i;
    }
    return i;
}

/// The decimal number at `i` (leading white space allowed), saturated to 0 .. 32,767.
int16_t NumberAt(std::string_view text, std::size_t i) {
    i = SkipWhiteSpace(text, i);
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int32_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = std::min(value * 10 + (text[i] - '0'), kPop3CountLimit);
    }
    return static_cast<int16_t>(negative ? 0 : value);
}

int16_t MessageNumber(int32_t number) {
    return static_cast<int16_t>(std::clamp<int32_t>(number, 0, kPop3CountLimit));
}

bool AllSlotsFilled(const MailListEntry& entry) {
    return entry.pParts.Full();
}

}  // namespace

// ---- The partial description ------------------------------------------------------------

bool Pop3Core::ParsePartialContentType(std::string_view field, PartialDescription& partial) {
    partial = PartialDescription{};
    const std::size_t colon = field.find(':');
    if (colon == std::string_view::npos || field.size() < colon + 3 ||
        !HeaderFields::FieldNameIs(field, "Content-Type")) {
        return false;
    }
    const std::size_t typeStart = colon + 2;
    const std::size_t semicolon = field.find(';', typeStart);
    if (semicolon == std::string_view::npos ||
        !HeaderFields::EqualsNoCase(field.substr(typeStart, semicolon - typeStart),
                                    "message/partial") ||
        field.size() < semicolon + 3) {
        return false;
    }

    PartialDescription found;
    std::size_t pos = SkipWhiteSpace(field, semicolon + 1);
    for (;;) {
        const std::size_t equals = field.find('=', pos);
        if (equals == std::string_view::npos) {
            break;
        }
        const std::string name = HeaderFields::UpperAscii(field.substr(pos, equals - pos + 1));
        std::size_t searchFrom = pos;
        if (name == "NUMBER=") {
            found.number = NumberAt(field, equals + 1);
        } else if (name == "TOTAL=") {
            found.total = NumberAt(field, equals + 1);
        } else if (name == "ID=") {
            const std::size_t end = std::min(field.find(' ', equals + 1), field.size());
            found.id.assign(field.substr(equals + 1, end - equals - 1));
            searchFrom = equals + 1;
        }
        const std::size_t next = field.find(';', searchFrom);
        if (next == std::string_view::npos) {
            break;
        }
        pos = SkipWhiteSpace(field, next + 1);
    }
    // A number or total that cannot index a group makes no fragment.
    if (found.total < 1 || found.number < 1 || found.number > found.total) {
        return false;
    }
    partial = std::move(found);
    return true;
}

int16_t Pop3Core::GetPartialID(int32_t iMessageID, PartialDescription& partial) {
    partial = PartialDescription{};
    const char* reply = nullptr;
    if (const int16_t status = Exchange("TOP " + std::to_string(iMessageID) + " 1", reply);
        status != 0) {
        return status;
    }
    if (IsFailureReply(reply)) {
        RecordFailureReply(reply);
        return Pop3Status::kCommandRefused;
    }
    ResetHeaderReader();
    int32_t more = 1;
    while (more != 0) {
        const char* field = ReceiveMultiLineMsg(more);
        if (field == nullptr) {
            return Pop3Status::kReceiveFailed;
        }
        if (field[0] == '\0' || field[0] == '.') {
            break;
        }
        if (!partial.IsFragment()) {
            ParsePartialContentType(field, partial);
        }
    }
    FinishResponse();
    return 0;
}

// ---- Building the mail list ------------------------------------------------------------

std::size_t Pop3Core::AddToMailList(int32_t number, const PartialDescription& partial, int32_t size,
                                    bool& isNew) {
    isNew = false;
    if (partial.IsFragment()) {
        for (std::size_t i = 0; i < m_pMailList.size(); ++i) {
            MailListEntry& group = m_pMailList[i];
            if (group.IsGroup() && group.szMsgID == partial.id &&
                group.sPartTotal == partial.total) {
                group.pParts.Set(static_cast<std::size_t>(partial.number - 1),
                                 MessageNumber(number));
                group.lSize = static_cast<int32_t>(
                    std::min<int64_t>(int64_t{group.lSize} + std::max(size, 0), INT32_MAX));
                group.bComplete = AllSlotsFilled(group) ? 1 : 0;
                return i;
            }
        }
    }
    MailListEntry entry;
    entry.sMsgNumber = MessageNumber(number);
    entry.lSize = size;
    // A fragment whose total differs from an earlier group of its id stays an
    // ordinary message: it cannot be placed in that group's slots.
    const bool conflicting =
        partial.IsFragment() &&
        std::any_of(m_pMailList.begin(), m_pMailList.end(),
                    [&](const MailListEntry& e) { return e.IsGroup() && e.szMsgID == partial.id; });
    if (partial.IsFragment() && !conflicting) {
        entry.szMsgID = partial.id;
        entry.sPartTotal = partial.total;
        entry.pParts.Reset(static_cast<std::size_t>(partial.total));
        entry.pParts.Set(static_cast<std::size_t>(partial.number - 1), MessageNumber(number));
        entry.bComplete = AllSlotsFilled(entry) ? 1 : 0;
    } else {
        entry.bComplete = 1;
    }
    m_pMailList.push_back(std::move(entry));
    m_sMailListCount = Saturated(m_pMailList.size());
    isNew = true;
    return m_pMailList.size() - 1;
}

int16_t Pop3Core::ListMessageIDPartial(const std::vector<int32_t>& numbers,
                                       const std::vector<int32_t>& sizes, int16_t& MsgIDNum,
                                       OptionalList& MsgIDList) {
    ClearMailListArray();
    try {
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            PartialDescription partial;
            if (const int16_t status = GetPartialID(numbers[i], partial); status != 0) {
                return status;
            }
            bool isNew = false;
            AddToMailList(numbers[i], partial, i < sizes.size() ? sizes[i] : 0, isNew);
        }
        std::vector<std::string> lines;
        lines.reserve(m_pMailList.size());
        for (const MailListEntry& entry : m_pMailList) {
            lines.push_back(std::to_string(entry.sMsgNumber) + ' ' + std::to_string(entry.lSize));
        }
        MsgIDNum = m_sMailListCount;
        MsgIDList = std::move(lines);
    } catch (const std::bad_alloc&) {
        ClearMailListArray();
        return Pop3Status::kNoMemory;
    }
    return 0;
}

int16_t Pop3Core::ListMailPartial(const std::vector<int32_t>& numbers, int16_t& MailNum,
                                  OptionalList& MailList) {
    ClearMailListArray();
    try {
        for (const int32_t number : numbers) {
            ListingItem item;
            PartialDescription partial;
            if (const int16_t status = MakeFormattedItem(number, item, &partial); status != 0) {
                ClearMailListArray();
                return status;
            }
            bool isNew = false;
            const std::size_t index = AddToMailList(number, partial, 0, isNew);
            MailListEntry& entry = m_pMailList[index];
            if (isNew) {
                if (!entry.IsGroup() && item.markIndex < item.text.size()) {
                    item.text[item.markIndex] = ' ';  // listed as an ordinary message
                }
                entry.markIndex = item.markIndex;
                m_MailListItems.emplace_back(item.text.c_str());
            } else if (partial.number == 1) {
                // Fragment 1 carries the enclosed message's header: the group's item
                // keeps the representative's number and MIME mark, the rest is
                // fragment 1's.
                const CString& old = m_MailListItems[index];
                std::string rebuilt(
                    old, std::min(entry.markIndex, static_cast<std::size_t>(old.GetLength())));
                rebuilt.append(item.text, std::min(item.markIndex, item.text.size()));
                m_MailListItems[index] = CString(rebuilt.c_str());
            }
            if (entry.IsGroup() && entry.bComplete != 0) {
                CString& text = m_MailListItems[index];
                if (entry.markIndex < static_cast<std::size_t>(text.GetLength())) {
                    text.GetBuffer(0)[entry.markIndex] = 'P';
                }
            }
        }
        std::vector<std::string> items;
        items.reserve(m_MailListItems.size());
        for (const CString& item : m_MailListItems) {
            items.push_back(HostString::FromMBString(item));
        }
        MailNum = m_sMailListCount;
        m_sMessageCount = Saturated(numbers.size());
        MailList = std::move(items);
    } catch (const std::bad_alloc&) {
        ClearMailListArray();
        return Pop3Status::kNoMemory;
    }
    return 0;
}

// ---- Using the mail list ------------------------------------------------------------------

int32_t Pop3Core::CheckMailListArray(int32_t sMsg) const {
    for (std::size_t i = 0; i < m_pMailList.size(); ++i) {
        const MailListEntry& entry = m_pMailList[i];
        if (!entry.IsGroup()) {
            if (entry.sMsgNumber == sMsg) {
                return -1;
            }
            continue;
        }
        if (entry.pParts.Holds(static_cast<int16_t>(sMsg))) {
            return static_cast<int32_t>(i);
        }
    }
    return -1;
}

int16_t Pop3Core::DeletePartialMessage(int32_t sMsg) {
    if (m_pMailList.empty()) {
        return -1;
    }
    for (const MailListEntry& entry : m_pMailList) {
        if (!entry.IsGroup() || entry.sMsgNumber != sMsg) {
            continue;
        }
        // Copied: a refused DELE is reported, and the walk goes on.
        const std::vector<int16_t> parts = entry.pParts.Messages();
        for (const int16_t part : parts) {
            if (part <= 0 || part == sMsg) {
                continue;
            }
            const char* reply = nullptr;
            const int16_t status = Exchange("DELE " + std::to_string(part), reply);
            if (status != 0) {
                return status;
            }
            if (IsFailureReply(reply)) {
                RecordFailureReply(reply);
                ErrorMessage(Pop3Status::kCommandRefused);
            }
        }
        return 0;
    }
    return 0;
}

int16_t Pop3Core::DeleteMailListArray(int32_t sMsg) {
    if (m_pMailList.empty()) {
        return -1;
    }
    for (MailListEntry& entry : m_pMailList) {
        if (entry.IsGroup()) {
            if (entry.pParts.Remove(static_cast<int16_t>(sMsg))) {
                entry.bComplete = 0;
            }
        } else if (entry.sMsgNumber == sMsg) {
            entry.sMsgNumber = 0;
            entry.sPartTotal = 0;
            entry.lSize = 0;
            entry.bComplete = 0;
            break;
        }
    }
    return 0;
}

void Pop3Core::ClearMailListArray() {
    m_pMailList.clear();
    m_MailListItems.clear();
    m_sMailListCount = 0;
}

}  // namespace Korvel
