// The mailbox operations (RFC 3501 sections 6.1.1, 6.3 and 6.4.1-6.4.3): select
// and examine with their counts, create, delete, rename, subscribe, list, status,
// namespace (RFC 2342), capability, check, close and expunge, and their handlers.
//
// Names are checked as the host gave them (CR, LF, NUL: 2011, nothing sent), then
// encoded to modified UTF-7 and written as astrings, so "INBOX" goes as it stands
// and "My Box" as a quoted string. The LIST pattern is encoded the same way (its
// wildcards "*" and "%" are ASCII and stay as they are) and written as a
// list-mailbox.
#include "imap4/Imap4Core.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Status.h"

namespace Korvel {

namespace {

std::string Encoded(const CString& name) {
    std::string encoded;
    Imap4Core::EncodeUTF7(name, encoded);
    return encoded;
}

/// Appends mailbox `name` in modified UTF-7, checked as the host gave it.
Imap4Command& AppendName(Imap4Command& command, const CString& name) {
    return command.CheckHostValue(View(name)).AString(Encoded(name));
}

/// Bytes 3 to 6 of an untagged line name its kind: "* LIST", "* LSUB".
constexpr std::size_t kKindOffset = 2;

/// The numbers of a STATUS response's parenthesised list.
struct StatusValues {
    int32_t messages = 0;
    int32_t recent = 0;
    int32_t unseen = 0;
    int64_t uidNext = 0;
    int64_t uidValidity = 0;
};

StatusValues ParseStatusList(std::string_view line) {
    StatusValues values;
    const std::size_t open = line.rfind('(');
    if (open == std::string_view::npos) {
        return values;
    }
    std::string_view list = line.substr(open + 1);
    list = list.substr(0, list.find(')'));
    std::string_view name;
    while (!list.empty()) {
        const std::size_t blank = list.find(' ');
        const std::string_view word = list.substr(0, blank);
        list = blank == std::string_view::npos ? std::string_view() : list.substr(blank + 1);
        if (word.empty()) {
            continue;
        }
        if (name.empty()) {
            name = word;
            continue;
        }
        int64_t number = 0;
        for (const char c : word) {
            if (c < '0' || c > '9') {
                break;
            }
            number = std::min<int64_t>(number * 10 + (c - '0'), UINT32_MAX);
        }
        if (name == "UIDNEXT") {
            values.uidNext = number;
        } else if (name == "UIDVALIDITY") {
            values.uidValidity = number;
        }
        number = std::min<int64_t>(number, INT32_MAX);
        if (name == "MESSAGES") {
            values.messages = static_cast<int32_t>(number);
        } else if (name == "RECENT") {
            values.recent = static_cast<int32_t>(number);
        } else if (name == "UNSEEN") {
            values.unseen = static_cast<int32_t>(number);
        }
        name = {};
    }
    return values;
}

}  // namespace

void Imap4Core::RouteMailboxResponses() {
    SetRoute(kModeListMailBox, {&Imap4Core::AddToMailBoxListArray});
    SetRoute(kModeListSubscribed, {&Imap4Core::AddToMailBoxListArray});
    SetRoute(kModeStatus, {&Imap4Core::ParseMailBoxStatus});
    SetRoute(kModeListAttributes, {&Imap4Core::AddNameWithAttributes});
    SetRoute(kModeExamine, {&Imap4Core::TakeMailboxCounts});
    SetRoute(kModeSelect, {&Imap4Core::TakeMailboxCounts});
    for (const int32_t mode : {kModeCapability, kModeCheck, kModeNamespace}) {
        SetRoute(mode, {&Imap4Core::AppendResponseToResult, true});
    }
}

// ---- Handlers ---------------------------------------------------------------------

int16_t Imap4Core::TakeMailboxCounts(const Imap4Response& response) {
    ParseMailCount(response.FirstLine());
    return AppendResponseToResult(response);
}

int16_t Imap4Core::AddToMailBoxListArray(const Imap4Response& response) {
    const std::string_view kind = m_nResponseMode == kModeListSubscribed ? "LSUB" : "LIST";
    if (response.FirstLine().substr(std::min(kKindOffset, response.FirstLine().size()),
                                    kind.size()) != kind) {
        return 0;
    }
    // A name the server had to send as a literal is taken whole; a quoted or atom
    // name is the fifth field, trimmed.
    std::string name = response.literals.empty() ? ParseQuotedNthString(response.FirstLine(), 5)
                                                 : response.literals.back();
    CString decoded;
    DecodeUTF7(name.c_str(), decoded);
    m_MailBoxList.push_back(decoded);
    ++m_lNumOfMailBoxes;
    return 0;
}

int16_t Imap4Core::ParseMailBoxStatus(const Imap4Response& response) {
    if (!response.FirstLine().starts_with("* STATUS ")) {
        return 0;
    }
    const StatusValues values = ParseStatusList(response.lines.back());
    m_lStatusMessages = values.messages;
    m_lStatusRecent = values.recent;
    m_lStatusUnseen = values.unseen;
    m_lStatusUidNext = values.uidNext;
    m_lStatusUidValidity = values.uidValidity;
    return 0;
}

// ---- Operations --------------------------------------------------------------------

int16_t Imap4Core::OpenMailBox(int32_t mode, const char* verb) {
    // CONDSTORE (RFC 7162 section 3.1.8) only where it is offered: another
    // server would refuse the parameter.
    if (m_bCondStore != 0) {
        if (const int16_t asked = KnowCapabilities(); asked != 0) {
            return asked;
        }
    }
    const bool condStore = m_bCondStore != 0 && m_session.HasCapability("CONDSTORE");
    m_lNumOfUnseen = 0;
    m_lNumOfRecents = 0;
    m_lNumOfMails = 0;
    m_Result.Empty();
    m_session.ResetMailbox();
    Imap4Command command(verb);
    AppendName(command, m_MailBoxName);
    if (condStore) {
        command.Text(" (CONDSTORE)");
    }
    return RunCommand(mode, command);
}

int16_t Imap4Core::SelectMailBox() {
    return OpenMailBox(kModeSelect, "SELECT");
}

int16_t Imap4Core::ExamineMailBox() {
    return OpenMailBox(kModeExamine, "EXAMINE");
}

int16_t Imap4Core::RunWithMailBox(const char* verb, const CString& name) {
    Imap4Command command(verb);
    AppendName(command, name);
    return RunCommand(kModeNone, command);
}

int16_t Imap4Core::CreateMailBox(const CString& NewMailBox) {
    return RunWithMailBox("CREATE", NewMailBox);
}

int16_t Imap4Core::DeleteMailBox(const CString& MailBox) {
    return RunWithMailBox("DELETE", MailBox);
}

int16_t Imap4Core::SubscribeMailBox(const CString& MailBox) {
    return RunWithMailBox("SUBSCRIBE", MailBox);
}

int16_t Imap4Core::UnsubscribeMailBox(const CString& MailBox) {
    return RunWithMailBox("UNSUBSCRIBE", MailBox);
}

int16_t Imap4Core::RenameMailBox(const CString& FromName, const CString& ToName) {
    Imap4Command command("RENAME");
    AppendName(AppendName(command, FromName), ToName);
    return RunCommand(kModeNone, command);
}

int16_t Imap4Core::ListNames(int32_t mode, const char* verb, const CString& reference,
                             const CString& pattern,
                             std::optional<std::vector<std::string>>& Result, int32_t& nCount,
                             std::string_view options) {
    Imap4Command command(verb);
    // The pattern is a name like any other (modified UTF-7), its "*" and "%" being
    // ASCII that stands for itself.
    AppendName(command, reference).CheckHostValue(View(pattern)).ListPattern(Encoded(pattern));
    command.Text(options);
    m_MailBoxList.clear();
    m_lNumOfMailBoxes = 0;
    const int16_t status = RunCommand(mode, command);
    if (status == 0) {
        std::vector<std::string> names;
        names.reserve(m_MailBoxList.size());
        for (const CString& name : m_MailBoxList) {
            names.emplace_back(View(name));
        }
        nCount = m_lNumOfMailBoxes;
        Result = std::move(names);
    }
    m_MailBoxList.clear();
    m_lNumOfMailBoxes = 0;
    return status;
}

int16_t Imap4Core::ListMailBox(const CString& MailBox, const CString& SearchArg,
                               std::optional<std::vector<std::string>>& Result, int32_t& nCount) {
    return ListNames(kModeListMailBox, "LIST", MailBox, SearchArg, Result, nCount);
}

int16_t Imap4Core::ListSubscribed(const CString& MailBox, const CString& SearhArg,
                                  std::optional<std::vector<std::string>>& Result,
                                  int32_t& nCount) {
    return ListNames(kModeListSubscribed, "LSUB", MailBox, SearhArg, Result, nCount);
}

int16_t Imap4Core::Status(const CString& MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                          int32_t& NumOfUnseen) {
    return RunStatus(MailBoxName, " (MESSAGES RECENT UNSEEN)", NumOfMsg, NumOfRecent, NumOfUnseen);
}

int16_t Imap4Core::StatusItems(const CString& MailBoxName, int32_t& NumOfMsg, int32_t& NumOfRecent,
                               int32_t& NumOfUnseen, int64_t& UidNext, int64_t& UidValidity) {
    const int16_t status = RunStatus(MailBoxName, " (MESSAGES RECENT UIDNEXT UIDVALIDITY UNSEEN)",
                                     NumOfMsg, NumOfRecent, NumOfUnseen);
    if (status == 0) {
        UidNext = m_lStatusUidNext;
        UidValidity = m_lStatusUidValidity;
    }
    return status;
}

int16_t Imap4Core::RunStatus(const CString& MailBoxName, std::string_view items, int32_t& NumOfMsg,
                             int32_t& NumOfRecent, int32_t& NumOfUnseen) {
    m_lStatusMessages = 0;
    m_lStatusRecent = 0;
    m_lStatusUnseen = 0;
    m_lStatusUidNext = 0;
    m_lStatusUidValidity = 0;
    Imap4Command command("STATUS");
    AppendName(command, MailBoxName).Text(items);
    const int16_t status = RunCommand(kModeStatus, command);
    if (status != 0) {
        return status;
    }
    NumOfMsg = m_lStatusMessages;
    NumOfRecent = m_lStatusRecent;
    NumOfUnseen = m_lStatusUnseen;
    if (m_bSyncStatusResults != 0) {
        m_lNumOfMails = m_lStatusMessages;
        m_lNumOfRecents = m_lStatusRecent;
        m_lNumOfUnseen = m_lStatusUnseen;
    }
    return 0;
}

int16_t Imap4Core::RunIntoResult(int32_t mode, const char* verb) {
    m_Result.Empty();
    return RunCommand(mode, Imap4Command(verb));
}

int16_t Imap4Core::Namespace() {
    return RunIntoResult(kModeNamespace, "NAMESPACE");
}

int16_t Imap4Core::Capablity() {
    return RunIntoResult(kModeCapability, "CAPABILITY");
}

int16_t Imap4Core::CheckMailBox() {
    return RunIntoResult(kModeCheck, "CHECK");
}

int16_t Imap4Core::CloseMailBox() {
    const int16_t status = RunCommand(kModeNone, Imap4Command("CLOSE"));
    if (status == 0) {
        m_MailBoxName.Empty();
        m_session.ResetMailbox();
    }
    return status;
}

int16_t Imap4Core::Expunge() {
    return RunCommand(kModeExpunge, Imap4Command("EXPUNGE"));
}

}  // namespace Korvel
