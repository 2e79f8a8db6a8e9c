// Both forms of iConvSJIStoJIS: the unbounded form fits 8 bytes an input byte; the
// bounded form never writes past its limit, always ends outside the double-byte
// run, and converted in chunks from where it stopped gives the same text as the
// unbounded form once the escape pairs at the cuts are dropped (checked for input
// without ESC bytes of its own, which are copied through and would blur both).
#include <cstring>
#include <string>

#include "codec/CUtil.h"
#include "codec/SjisChecks.h"
#include "fuzz/FuzzInput.h"

namespace {

/// The text without the ESC ( B ESC $ B pairs that a cut between two chunks adds.
std::string WithoutCuts(std::string s) {
    const std::string cut = "\x1B(B\x1B$B";
    for (size_t at = s.find(cut); at != std::string::npos; at = s.find(cut, at)) {
        s.erase(at, cut.size());
    }
    return s;
}

bool EndsOutsideTheRun(const std::string& s) {
    const size_t esc = s.rfind('\x1B');
    return esc == std::string::npos || s.compare(esc, 3, "\x1B(B") == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 2) {
        return 0;
    }
    const long limit = 8 + data[0] % 64;
    const auto option = (data[1] & 1) != 0 ? tkKanaNoConv : tkKanaConv;
    const auto in = Fuzz::Text(data + 2, size - 2);
    const size_t n = std::strlen(in.get());
    const bool ownEscapes = std::memchr(in.get(), 0x1B, n) != nullptr;

    const std::unique_ptr<char[]> whole(new char[8 * n + 1]);
    const long wholeLength = CUtil::iConvSJIStoJIS(in.get(), whole.get());
    Fuzz::Check(wholeLength >= 0 && static_cast<size_t>(wholeLength) <= 8 * n);

    std::string joined;
    const std::unique_ptr<char[]> chunk(new char[limit + 1]);
    for (const char* p = in.get(); *p != '\0';) {
        long consumed = 0;
        const long written = CUtil::iConvSJIStoJIS(p, chunk.get(), &consumed, limit, option);
        Fuzz::Check(written <= limit && chunk[written] == '\0' && consumed > 0);
        const std::string piece(chunk.get(), written);
        Fuzz::Check(ownEscapes || EndsOutsideTheRun(piece));
        joined += piece;
        p += consumed;
    }
    if (option == tkKanaConv) {
        Fuzz::Check(ownEscapes || WithoutCuts(joined) == std::string(whole.get(), wholeLength));
        Fuzz::Check(GetLengthOfJIS(in.get(), option) == wholeLength);
    }
    return 0;
}
