// The sending methods of the Smtp component: each forwards to its engine operation
// and returns the status unchanged.
#include <korvel/Smtp.h>

#include "smtp/SmtpCore.h"

namespace Korvel {

int16_t Smtp::SendMessage() {
    SmtpCore* core = Core();
    return core != nullptr ? core->SendMessage() : RefuseWithoutEngine();
}

}  // namespace Korvel
