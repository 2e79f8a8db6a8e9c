// MergePartialMails: rebuilds on the server a message that arrived as
// message/partial fragments (RFC 2046 section 5.2.2) at consecutive sequence
// numbers, and replaces the fragments with it.
//
// Order: fragment 1's UID and Content-Type (it must be number 1 of
// message/partial) and, by UID, its header and content; then each later
// fragment's UID and Content-Type (its number, id and total must match fragment
// 1's) and, by UID, its content; one APPEND of the joined message to MailBoxName;
// one "UID STORE" of +FLAGS (\Deleted) for the fragments; and the expunge.
//
// Other clients may change the mailbox meanwhile. Each fragment is found by the
// number it had when the merge began, carried forward through the EXPUNGE
// responses that came since (Imap4SessionState), and from then on named by its
// UID only, so another client's expunge never makes the merge touch another
// message. FETCH data counts only when it is the item asked for, of the message
// asked for; it is read in every form the protocol allows (literal, quoted
// string), and data that does not come or does not read (NIL, a broken list)
// fails the merge before anything is changed.
//
// The expunge removes the fragments only: with UIDPLUS (RFC 4315) "UID EXPUNGE"
// of their UIDs; without it a plain EXPUNGE only when no other message carries
// \Deleted ("UID SEARCH DELETED" finds the fragments alone); otherwise the
// fragments stay flagged and the merge returns 2030. The capabilities are asked
// for first when none came since the connection or the login.
//
// The joined header is fragment 1's header as it came (its encoded words kept),
// without its Content-Type field (Imap4Merge.h tells how the content joins it).
//
// Statuses: 2016 no memory; 2021 a message number below 1, 2011 a MailBoxName
// holding CR, LF or NUL (nothing sent for either); 2024 a
// fragment without a Content-Type field; 2025 not message/partial; 2026 a total
// that does not fit the series; 2027 a fragment out of place, of another series
// (number, id), or gone from the mailbox; 2028 fetched data missing or unreadable;
// 2014 a joined message larger than kImapResponseLimit; 2030 the fragments left
// flagged; 2009-2014 transport and completion.
#include <algorithm>
#include <new>
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4FetchData.h"
#include "imap4/Imap4Merge.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

constexpr std::string_view kContentTypeItem = "BODY[HEADER.FIELDS (CONTENT-TYPE)]";
constexpr std::string_view kHeaderItem = "BODY[HEADER]";
constexpr std::string_view kContentItem = "BODY[1]";

Imap4Command TypeFetchOf(uint32_t sequence) {
    return Imap4Command("FETCH " + std::to_string(sequence) +
                        " (UID BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE)])");
}

Imap4Command UidFetchOf(uint32_t uid, std::string_view items) {
    return Imap4Command("UID FETCH " + std::to_string(uid) + " " + std::string(items));
}

int16_t Failed(Imap4Core& engine, int16_t status) {
    engine.Err(status);
    return status;
}

}  // namespace

int16_t Imap4Core::MergePartialMails(int32_t lMailNo) {
    int16_t status = MergeFragments(lMailNo);
    m_pMergedText.reset();
    m_mergeHeader.clear();
    m_mergeContent.clear();
    m_mergeAsk = {};
    m_nResponseMode = kModeNone;
    return status;
}

int16_t Imap4Core::FetchForMerge(int32_t mode, const Imap4Command& command, MergeAsk ask,
                                 std::string& into, uint32_t& uid) {
    m_mergeAsk = ask;
    m_mergeAsk.found = false;
    m_mergeAsk.unreadable = false;
    const int16_t status = RunCommand(mode, command);
    const MergeAsk answer = m_mergeAsk;
    m_mergeAsk = {};
    if (status != 0) {
        return status;
    }
    if (answer.unreadable || !answer.found) {
        return Failed(*this, !answer.found && !answer.unreadable && ask.absentStatus != 0
                                 ? ask.absentStatus
                                 : Imap4Status::kUnreadableData);
    }
    into = std::move(m_mergeData);
    m_mergeData.clear();
    uid = answer.uid;
    return 0;
}

int16_t Imap4Core::FetchFragmentType(int32_t mode, uint32_t sequence, PartialFragment& fragment,
                                     uint32_t& uid) {
    std::string field;
    const int16_t status =
        FetchForMerge(mode, TypeFetchOf(sequence),
                      {sequence, 0, kContentTypeItem, Imap4Status::kNoContentType}, field, uid);
    if (status != 0) {
        return status;
    }
    if (uid == 0) {
        return Failed(*this, Imap4Status::kUnreadableData);
    }
    m_szAttachType = field;
    fragment = {};
    if (const int16_t parsed = ParsePartialContentType(field, fragment); parsed != 0) {
        return Failed(*this, parsed);
    }
    return 0;
}

int16_t Imap4Core::MergeFragments(int32_t lMailNo) {
    if (lMailNo < 1) {
        return Failed(*this, Imap4Status::kBadMessageId);
    }
    if (Imap4Command::HoldsLineBreak(View(m_MailBoxName))) {
        return Failed(*this, Imap4Status::kUnsafeArgument);  // refused before any step
    }
    const std::size_t mark = m_session.ExpungeMark();
    const auto first = static_cast<uint32_t>(lMailNo);
    std::vector<uint32_t> uids;
    try {
        // Fragment 1: its UID and Content-Type, then by UID its header and content.
        uint32_t uid = 0;
        m_firstFragment = {};
        int16_t status = FetchFragmentType(kModeMergeContentType, first, m_firstFragment, uid);
        if (status == 0) {
            m_nPartialTotal = m_firstFragment.total;
            m_nPartialNumber = m_firstFragment.number;
            m_szPartialId = m_firstFragment.id;
            status = CheckFirstFragment(m_firstFragment);
            if (status == 0 && m_firstFragment.total < 1) {
                status = Imap4Status::kBadPartialTotal;
            }
            if (status != 0) {
                Err(status);
            }
        }
        if (status != 0) {
            return status;
        }
        uids.push_back(uid);
        uint32_t sameUid = 0;
        status = FetchForMerge(kModeMergeHeader, UidFetchOf(uid, "(BODY.PEEK[HEADER])"),
                               {0, uid, kHeaderItem}, m_mergeHeader, sameUid);
        if (status != 0) {
            return status;
        }
        m_szHeader = DecodeHeaderLiteral(m_mergeHeader);
        status = FetchForMerge(kModeMergeFirstBody, UidFetchOf(uid, "(BODY.PEEK[1])"),
                               {0, uid, kContentItem}, m_mergeContent, sameUid);
        if (status != 0) {
            return status;
        }
        m_pMergedText = JoinFirstFragment(HeaderWithoutContentType(m_mergeHeader), m_mergeContent);
        m_mergeContent.clear();

        // Later fragments: each at the place it had when the merge began.
        const int64_t total = m_firstFragment.total;
        for (int64_t k = 2; k <= total; ++k) {
            const int64_t original = int64_t{first} + k - 1;
            const std::optional<uint32_t> sequence =
                original <= INT32_MAX ? m_session.SequenceNow(static_cast<uint32_t>(original), mark)
                                      : std::nullopt;
            if (!sequence) {
                return Failed(*this, Imap4Status::kBadPartialNumber);
            }
            m_partialFragment = {};
            status = FetchFragmentType(kModeMergePartNumber, *sequence, m_partialFragment, uid);
            if (status != 0) {
                return status;
            }
            m_nPartialNumber = m_partialFragment.number;
            status =
                CheckLaterFragment(m_firstFragment, m_partialFragment, static_cast<int32_t>(k));
            if (status != 0) {
                return Failed(*this, status);
            }
            uids.push_back(uid);
            status = FetchForMerge(kModeMergeWholeBody, UidFetchOf(uid, "(BODY.PEEK[1])"),
                                   {0, uid, kContentItem}, m_mergeContent, sameUid);
            if (status != 0) {
                return status;
            }
            if (m_pMergedText->size() + m_mergeContent.size() > kImapResponseLimit) {
                return Failed(*this, Imap4Status::kLineTooLong);
            }
            m_pMergedText->append(m_mergeContent);
            m_mergeContent.clear();
        }
    } catch (const std::bad_alloc&) {
        return Failed(*this, Imap4Status::kNoMemory);
    }
    return ReplaceFragments(uids);
}

int16_t Imap4Core::ReplaceFragments(const std::vector<uint32_t>& uids) {
    // The joined message, appended whole before any fragment is touched.
    std::string mailbox;
    EncodeUTF7(m_MailBoxName, mailbox);
    Imap4Command append("APPEND");
    append.AString(mailbox).Literal(*m_pMergedText);
    int16_t status = RunCommand(kModeAppend, append);
    m_pMergedText.reset();
    if (status != 0) {
        return status;
    }
    const std::string set = SequenceSetOf(uids);
    status = RunCommand(kModeDeleteMail, Imap4Command("UID STORE " + set + " +FLAGS (\\Deleted)"));
    if (status != 0) {
        return status;
    }
    status = KnowCapabilities();
    if (status != 0) {
        return status;
    }
    if (m_session.HasCapability("UIDPLUS")) {
        return RunCommand(kModeExpunge, Imap4Command("UID EXPUNGE " + set));
    }
    // Without UIDPLUS an EXPUNGE removes every message flagged \Deleted: only when
    // the fragments are the only ones.
    m_SearchResults.clear();
    m_nSearchCount = 0;
    status = RunCommand(kModeSearch, Imap4Command("UID SEARCH DELETED"));
    std::vector<uint32_t> flagged;
    for (const int32_t found : m_SearchResults) {
        flagged.push_back(static_cast<uint32_t>(found));
    }
    m_SearchResults.clear();
    m_nSearchCount = 0;
    if (status != 0) {
        return status;
    }
    const bool onlyFragments = std::all_of(flagged.begin(), flagged.end(), [&](uint32_t found) {
        return std::find(uids.begin(), uids.end(), found) != uids.end();
    });
    if (!onlyFragments) {
        return Failed(*this, Imap4Status::kFragmentsLeftDeleted);
    }
    return RunCommand(kModeExpunge, Imap4Command("EXPUNGE"));
}

int16_t Imap4Core::TakeMergeData(const Imap4Response& response) {
    if (!IsFetchResponse(response.FirstLine())) {
        return 0;
    }
    const std::optional<FetchData> data = ReadFetchData(response);
    if (!data) {
        // Unreadable: it counts against the merge when it may be the message asked for.
        const int32_t number = FetchMessageNumber(response.FirstLine());
        if (m_mergeAsk.uid != 0 || static_cast<uint32_t>(number) == m_mergeAsk.sequence) {
            m_mergeAsk.unreadable = true;
        }
        return 0;
    }
    const std::optional<uint32_t> uid = data->Uid();
    if ((m_mergeAsk.uid != 0 && uid != m_mergeAsk.uid) ||
        (m_mergeAsk.sequence != 0 && static_cast<uint32_t>(data->number) != m_mergeAsk.sequence)) {
        return 0;  // another message's data (unsolicited, or another client's change)
    }
    const FetchValue* value = data->Find(m_mergeAsk.item);
    if (value == nullptr) {
        return 0;  // a flags update of the same message, say
    }
    if (!value->IsString()) {
        m_mergeAsk.unreadable = true;
        return 0;
    }
    m_mergeData = value->Text();
    m_mergeAsk.found = true;
    m_mergeAsk.uid = uid.value_or(0);
    return 0;
}

}  // namespace Korvel
