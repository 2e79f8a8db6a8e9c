// Widening of half-width katakana (JIS X 0201) to their full-width Shift-JIS forms:
// CUtil::ConvHankakuToZenkaku.
#include "codec/CUtil.h"
#include "codec/JapaneseTables.h"

namespace Korvel {

long CUtil::ConvHankakuToZenkaku(const char* lpin, char* lpout) {
    using namespace Japanese;
    const auto* p = reinterpret_cast<const unsigned char*>(lpin);
    auto* o = reinterpret_cast<unsigned char*>(lpout);
    auto* const start = o;
    for (;;) {
        const unsigned char c = *p;
        if (c == 0) {
            break;
        }
        if (IsConverterLead(c)) {
            // The lead byte keeps whatever byte follows it, unless the text ends there.
            *o++ = c;
            ++p;
            if (*p != 0) {
                *o++ = *p++;
            }
        } else if (IsHalfWidthKana(c)) {
            int consumed = 1;
            const Pair wide = WidenKana(kSjisKana, p, consumed);
            o[0] = High(wide);
            o[1] = Low(wide);
            o += 2;
            p += consumed;
        } else {
            *o++ = c;
            ++p;
        }
    }
    *o = 0;
    return static_cast<long>(o - start);
}

}  // namespace Korvel
