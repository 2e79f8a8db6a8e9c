// The logical-line reader walked over a whole text: every line is at most the
// limit, the walk advances and ends exactly at the terminator; each line then goes
// through removeTagAndEOL, trimToSemiColon and EatLastDot.
#include <cstring>
#include <string>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 1) {
        return 0;
    }
    const int tag = data[0] % 32;
    const auto in = Fuzz::Text(data + 1, size - 1);
    const size_t n = std::strlen(in.get());
    size_t at = 0;
    while (at < n) {
        int consumed = 0;
        const CString line = CUtil::getLine(in.get() + at, consumed);
        Fuzz::Check(consumed > 0 && line.GetLength() <= consumed &&
                    line.GetLength() <= CUtil::kMaxLineLength);
        Fuzz::Check(CUtil::getLine(in.get() + at).GetLength() == line.GetLength());
        at += static_cast<size_t>(consumed);
        std::string copy(line, static_cast<size_t>(line.GetLength()));
        const char* value = CUtil::removeTagAndEOL(copy.data(), tag);
        Fuzz::Check(value >= copy.data() && value <= copy.data() + copy.size());
        CUtil::trimToSemiColon(value);
        CUtil::EatLastDot(copy.data());
    }
    Fuzz::Check(at == n);
    return 0;
}
