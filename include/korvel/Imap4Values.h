// The enumerations used only by Imap4. The numbers are fixed; never renumber a
// member.
#pragma once

#include <cstdint>

namespace Korvel {

/// Message flags as a host names them. No method takes or returns these values;
/// note that the flag bits ListMail returns are different numbers.
enum ImapFlagsValues : int32_t {
    tkNone = 0,
    tkAnswered = 1,
    tkFlagged = 2,
    tkDraft = 4,
    tkDeleted = 8,
    tkSeen = 16,
};

}  // namespace Korvel
