// The message methods' response handlers (listing, raw fetch, header, text,
// search, structure, part header and data into Result, the merge's steps) on an
// arbitrary response: the input is split at "\x01" into text lines and literals,
// alternately, as the reader would have delivered them. Nothing is written to a
// file (part data go to Result). The handlers of UID listing, UID lookup,
// changed-since fetch, attributed LIST and IDLE run on it too.
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzInput.h"
#include "fuzz/imap4/FuzzImap4Split.h"
#include "imap4/Imap4BodyStructure.h"
#include "imap4/Imap4Core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const Imap4Response response = Fuzz::SplitResponse(data, size);

    Imap4Core core;
    core.m_ShowErrorMessage = 0;
    core.m_DocOutType = 0;
    core.m_ListMailFormat = "%Subject:/12|%From:/5";
    core.m_bNumbering = 1;
    core.m_pMergedText = std::string();
    for (const int32_t mode :
         {kModeListMail, kModeFetchRaw, kModeFetchHeader, kModeFetchBody, kModeSearch,
          kModeFetchStructure, kModeAttachmentHeader, kModeAttachmentData, kModeMergeContentType,
          kModeMergeHeader, kModeMergeFirstBody, kModeMergeWholeBody, kModeMergePartNumber}) {
        core.m_nResponseMode = mode;
        const Imap4Core::ResponseRoute& route = core.RouteOf(mode);
        if (route.handler) {
            const int16_t status = route.handler(core, response);
            Fuzz::Check(status == 0 || (status >= 2015 && status <= 2027));
        }
    }
    Fuzz::Check(core.m_MailList.size() == static_cast<std::size_t>(core.m_nListCount));
    Fuzz::Check(core.m_FlagList.size() == core.m_MailList.size());
    // the listing by UID, the UID lookup of a move, the changed-since fetch, the
    // attributed LIST and the changes of IDLE: each message numbered (or refused
    // with 2028), the lists kept in step
    core.m_bUseUid = 1;
    core.m_SearchResults.clear();
    core.m_FlagList.clear();
    core.m_MailList.clear();
    core.m_nListCount = 0;
    for (const int32_t mode :
         {kModeListMail, kModeUidLookup, kModeChangedSince, kModeListAttributes, kModeIdle}) {
        core.m_nResponseMode = mode;
        const int16_t status = core.RouteOf(mode).handler(core, response);
        Fuzz::Check(status == 0 || (status >= 2015 && status <= 2028));
    }
    Fuzz::Check(core.m_SearchResults.size() == core.m_FlagList.size() - core.m_MailList.size());
    Fuzz::Check(core.m_MailBoxList.size() == core.m_MailBoxAttributes.size());
    for (const int32_t number : core.m_SearchResults) {
        Fuzz::Check(number > 0);
    }
    std::vector<BodyPart> parts;
    const int16_t scanned = core.ParseBodyStructure(parts);
    Fuzz::Check(scanned == 0 || scanned == 2019);
    return 0;
}
