// DecodeQuotedPrintable on arbitrary text: reads nothing past the terminator,
// output never longer than the input, and decoding in place gives the same.
#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    const std::unique_ptr<char[]> out(new char[n + 1]);
    const long written = CUtil::DecodeQuotedPrintable(in.get(), out.get());
    Fuzz::Check(written >= 0 && static_cast<size_t>(written) <= n && out[written] == '\0');

    const auto inPlace = Fuzz::Text(data, size);
    const long again = CUtil::DecodeQuotedPrintable(inPlace.get(), inPlace.get());
    Fuzz::Check(again == written && std::memcmp(inPlace.get(), out.get(), written + 1) == 0);
    return 0;
}
