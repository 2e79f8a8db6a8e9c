// The routes of the message methods' response modes (listing, fetch, search,
// structure, attachments, merge): each registers its handler with SetRoute.
#include "imap4/Imap4Core.h"

namespace Korvel {

void Imap4Core::RouteMessageResponses() {
    SetRoute(kModeFetchHeader, {&Imap4Core::FetchMailHeaderData});
    SetRoute(kModeFetchBody, {&Imap4Core::FetchMailBodyData});
    SetRoute(kModeListMail, {&Imap4Core::ListMailEntry});
    SetRoute(kModeFetchRaw, {&Imap4Core::FetchMailRaw, true, true});
    SetRoute(kModeSearch, {&Imap4Core::AddToSearchResults});
    SetRoute(kModeUidLookup, {&Imap4Core::TakeFetchedUid});
    SetRoute(kModeChangedSince, {&Imap4Core::TakeChangedMessage});
    SetRoute(kModeIdle, {&Imap4Core::TakeIdleChange});
    SetRoute(kModeFetchStructure, {&Imap4Core::FetchMailBodyStructure});
    SetRoute(kModeAttachmentHeader, {&Imap4Core::FetchMailAttachmentPart1});
    SetRoute(kModeAttachmentData, {&Imap4Core::FetchMailAttachmentPart2});
    for (const int32_t mode : {kModeMergeContentType, kModeMergeHeader, kModeMergeFirstBody,
                               kModeMergeWholeBody, kModeMergePartNumber}) {
        SetRoute(mode, {&Imap4Core::TakeMergeData});
    }
}

}  // namespace Korvel
