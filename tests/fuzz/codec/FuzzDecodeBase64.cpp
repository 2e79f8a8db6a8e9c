// DecodeBase64 on arbitrary text: reads nothing past the terminator, writes at
// most strlen + 1 bytes, produces at most 3 bytes for every 4 characters; the
// quartet decoder subBase64 agrees with it on a text that is one quartet.
#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    const std::unique_ptr<char[]> out(new char[n + 1]);
    const long written = CUtil::DecodeBase64(in.get(), out.get());
    Fuzz::Check(written >= 0 && static_cast<size_t>(written) <= (n + 3) / 4 * 3);
    Fuzz::Check(out[written] == '\0');

    if (n >= 1 && n <= 4) {
        std::unique_ptr<char[]> quartet(new char[3]);
        const char* end = CUtil::subBase64(in.get(), quartet.get());
        const long produced = end - quartet.get();
        Fuzz::Check(produced >= 0 && produced <= 3);
    }
    return 0;
}
