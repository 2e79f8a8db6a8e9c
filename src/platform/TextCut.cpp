// Cutting UTF-8 text on a character boundary.
#include "platform/TextCut.h"

#include "platform/CodePage.h"

namespace Korvel::Platform {

size_t CharacterBoundaryAtOrBefore(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // Look back from the limit for the lead byte of the last sequence before it:
    // a sequence its lead byte says would cross the limit is left out whole (also
    // when the text itself ends inside it, as a text cut by a formatter does).
    for (size_t back = 1; back <= 4 && back <= limit; ++back) {
        const size_t at = limit - back;
        const auto lead = static_cast<unsigned char>(text[at]);
        if ((lead & 0xC0) == 0x80) {
            continue;
        }
        const size_t length = Utf8SequenceLength(lead);
        return at + length > limit ? at : limit;
    }
    return limit;
}

}  // namespace Korvel::Platform
