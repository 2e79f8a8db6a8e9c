// ConvHankakuToZenkaku: fits 2 x input + 1 bytes.
#include <cstring>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    const std::unique_ptr<char[]> out(new char[2 * n + 1]);
    const long written = CUtil::ConvHankakuToZenkaku(in.get(), out.get());
    Fuzz::Check(written >= 0 && static_cast<size_t>(written) <= 2 * n && out[written] == '\0');
    return 0;
}
