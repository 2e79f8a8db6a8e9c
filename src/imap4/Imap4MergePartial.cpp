// MergePartialMails: rebuilds on the server a message that arrived as
// message/partial fragments (RFC 2046 section 5.2.2) at consecutive sequence
// numbers, and replaces the fragments with it.
//
// Order: fragment 1's Content-Type (it must be number 1 of message/partial) and
// header; fragment 1's content; then each later fragment's Content-Type (its
// number, id and total must match fragment 1's) and content; one APPEND of the
// joined message to MailBoxName; STORE +FLAGS (\Deleted) of each fragment; and
// EXPUNGE. A failure before the APPEND completes changes nothing on the server;
// the fragments are flagged only after the joined message was appended whole
// (the APPEND text goes only after the server's "+", never when it refuses).
//
// The joined header is fragment 1's header as it came (its encoded words kept),
// without its Content-Type field (Imap4Merge.h tells how the content joins it).
//
// Statuses: 2016 no memory; 2024 a fragment without a Content-Type field; 2025 not
// message/partial; 2026 a later fragment with another total; 2027 a fragment out
// of place or of another series (number, id); 2009-2014 transport and completion.
#include <new>
#include <string>

#include "imap4/Imap4Core.h"
#include "imap4/Imap4Merge.h"
#include "imap4/Imap4MessageArgs.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"

namespace Korvel {
namespace {

Imap4Command FetchOf(int32_t number, const char* items) {
    return Imap4Command("FETCH " + std::to_string(number) + " " + items);
}

constexpr const char* kContentTypeItems = "(BODY.PEEK[HEADER.FIELDS (CONTENT-TYPE)])";
constexpr const char* kHeaderItems = "(BODY.PEEK[HEADER])";
constexpr const char* kContentItems = "(BODY.PEEK[1])";

}  // namespace

int16_t Imap4Core::MergePartialMails(int32_t lMailNo) {
    int16_t status = MergeFragments(lMailNo);
    m_pMergedText.reset();
    m_mergeHeader.clear();
    m_mergeContent.clear();
    m_nResponseMode = kModeNone;
    return status;
}

int16_t Imap4Core::MergeFragments(int32_t lMailNo) {
    // Fragment 1: its Content-Type, its header and its content.
    m_bPartSeen = false;
    m_firstFragment = {};
    int16_t status = RunCommand(kModeMergeContentType, FetchOf(lMailNo, kContentTypeItems));
    if (status == 0 && !m_bPartSeen) {
        status = Imap4Status::kNoContentType;
        Err(status);
    }
    if (status != 0) {
        return status;
    }
    m_mergeHeader.clear();
    status = RunCommand(kModeMergeHeader, FetchOf(lMailNo, kHeaderItems));
    if (status != 0) {
        return status;
    }
    m_mergeContent.clear();
    status = RunCommand(kModeMergeFirstBody, FetchOf(lMailNo, kContentItems));
    if (status != 0) {
        return status;
    }
    try {
        m_pMergedText = JoinFirstFragment(HeaderWithoutContentType(m_mergeHeader), m_mergeContent);
        m_mergeContent.clear();
        const int32_t total = m_firstFragment.total;
        // Later fragments: each checked against fragment 1, then its content.
        for (int32_t k = 2; k <= total; ++k) {
            const int32_t number = lMailNo + k - 1;
            m_bPartSeen = false;
            m_partialFragment = {};
            status = RunCommand(kModeMergePartNumber, FetchOf(number, kContentTypeItems));
            if (status == 0) {
                status = m_bPartSeen ? CheckLaterFragment(m_firstFragment, m_partialFragment, k)
                                     : Imap4Status::kNoContentType;
                if (status != 0) {
                    Err(status);
                }
            }
            if (status != 0) {
                return status;
            }
            status = RunCommand(kModeMergeWholeBody, FetchOf(number, kContentItems));
            if (status != 0) {
                return status;
            }
        }
    } catch (const std::bad_alloc&) {
        Err(Imap4Status::kNoMemory);
        return Imap4Status::kNoMemory;
    }

    // The joined message, appended whole before any fragment is touched.
    std::string mailbox;
    EncodeUTF7(m_MailBoxName, mailbox);
    Imap4Command append("APPEND");
    append.AString(mailbox).Literal(*m_pMergedText);
    status = RunCommand(kModeAppend, append);
    m_pMergedText.reset();
    if (status != 0) {
        return status;
    }
    for (int32_t k = 0; k < m_firstFragment.total; ++k) {
        status = RunCommand(kModeDeleteMail, Imap4Command("STORE " + std::to_string(lMailNo + k) +
                                                          " +FLAGS (\\Deleted)"));
        if (status != 0) {
            return status;
        }
    }
    return RunCommand(kModeExpunge, Imap4Command("EXPUNGE"));
}

int16_t Imap4Core::ParseContentTypeForMerge(const Imap4Response& response) {
    const std::string* literal = FetchedLiteral(response);
    if (literal == nullptr) {
        return 0;
    }
    m_szAttachType = *literal;
    m_bPartSeen = true;
    PartialFragment fragment;
    int16_t status = ParsePartialContentType(*literal, fragment);
    if (status == 0) {
        status = CheckFirstFragment(fragment);
    }
    m_nPartialTotal = fragment.total;
    m_nPartialNumber = fragment.number;
    m_szPartialId = fragment.id;
    m_firstFragment = fragment;
    return status;
}

int16_t Imap4Core::GetPartialNumberForMerge(const Imap4Response& response) {
    const std::string* literal = FetchedLiteral(response);
    if (literal == nullptr) {
        return 0;
    }
    m_bPartSeen = true;
    const int16_t status = ParsePartialContentType(*literal, m_partialFragment);
    m_nPartialNumber = m_partialFragment.number;
    return status;
}

int16_t Imap4Core::FetchHeaderForMerge(const Imap4Response& response) {
    if (const std::string* literal = FetchedLiteral(response); literal != nullptr) {
        m_mergeHeader = *literal;
        m_szHeader = DecodeHeaderLiteral(*literal);
    }
    return 0;
}

int16_t Imap4Core::FetchMailBodyForMerge(const Imap4Response& response) {
    if (const std::string* literal = FetchedLiteral(response); literal != nullptr) {
        m_mergeContent = *literal;
    }
    return 0;
}

int16_t Imap4Core::AppendToWholeBody(const Imap4Response& response) {
    if (const std::string* literal = FetchedLiteral(response); literal != nullptr) {
        try {
            m_pMergedText->append(*literal);
        } catch (const std::bad_alloc&) {
            return Imap4Status::kNoMemory;
        }
    }
    return 0;
}

}  // namespace Korvel
