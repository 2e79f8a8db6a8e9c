// The routes of the message methods' response modes (listing, fetch, search,
// structure, attachments, merge): each registers its handler with SetRoute.
#include "imap4/Imap4Core.h"

namespace Korvel {

void Imap4Core::RouteMessageResponses() {}

}  // namespace Korvel
