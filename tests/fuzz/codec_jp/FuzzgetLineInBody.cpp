// getLineInBody walked over a whole text the way the engines walk a body.
#include <cstring>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    size_t at = 0;
    while (at < n) {
        const char* p = in.get() + at;
        const CString line = CUtil::getLineInBody(p);
        Fuzz::Check(line.GetLength() <= CUtil::kMaxLineLength);
        const size_t dot = *p == '.' ? 1 : 0;
        const char* lf = std::strchr(p + dot, '\n');
        const size_t occupied = lf != nullptr ? static_cast<size_t>(lf - p) + 1 : n - at;
        Fuzz::Check(occupied > 0);
        at += occupied;
    }
    return 0;
}
