// Each untagged-response handler and the text helpers on an arbitrary response:
// the input is split at "\x01" into text lines and literals, alternately, as the
// reader would have delivered them.
#include <string>
#include <string_view>

#include "fuzz/FuzzInput.h"
#include "fuzz/imap4/FuzzImap4Split.h"
#include "imap4/Imap4Core.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const Imap4Response response = Fuzz::SplitResponse(data, size);

    Imap4Core core;
    core.m_ShowErrorMessage = 0;
    for (const int32_t mode : {kModeListMailBox, kModeListSubscribed, kModeStatus, kModeSelect,
                               kModeExamine, kModeCapability}) {
        core.m_nResponseMode = mode;
        const Imap4Core::ResponseRoute& route = core.RouteOf(mode);
        if (route.handler != nullptr) {
            Fuzz::Check(route.handler(core, response) == 0);
        }
    }
    Fuzz::Check(core.m_MailBoxList.size() == static_cast<std::size_t>(core.m_lNumOfMailBoxes));

    const std::string_view first = response.FirstLine();
    for (int field = 0; field < 7; ++field) {
        (void)Imap4Core::ParseNthString(first, field);
        (void)Imap4Core::ParseQuotedNthString(first, field);
    }
    Fuzz::Check(Imap4Core::GetSizeFromResponse(first) >= 0);
    const std::string text(first);
    (void)Imap4Core::SkipObjects(text.c_str(), 3);
    (void)Imap4Core::FindLeftPh(text.c_str());
    (void)Imap4Core::FindRightPh(text.c_str());
    (void)Imap4Core::GetToken(text.c_str());
    core.ParseMailCount(first);
    return 0;
}
