// Cutting CP932 text on a character boundary.
#include "platform/TextCut.h"

#include "platform/MultiByte.h"

namespace Korvel::Platform {

size_t CharacterBoundaryAtOrBefore(std::string_view text, size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    // Walk whole characters from the start: only a walk knows whether a byte >= 0x81
    // is a lead byte or the trail byte of the character before it.
    size_t pos = 0;
    while (pos < limit) {
        const size_t width =
            (IsLeadByte(static_cast<unsigned char>(text[pos])) && pos + 1 < text.size()) ? 2 : 1;
        if (pos + width > limit) {
            break;
        }
        pos += width;
    }
    return pos;
}

}  // namespace Korvel::Platform
