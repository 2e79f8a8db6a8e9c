// DecodeQuotedPrintableBody on arbitrary bytes: exactly the nLen bytes given are
// read (the area has no byte after them) and they are left as they were; the
// result is well-formed UTF-8, at most three bytes for each byte decoded.
#include <cstring>
#include <string_view>

#include "codec/CUtil.h"
#include "codec/Unicode.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size > (1U << 20)) {
        return 0;
    }
    const auto bytes = Fuzz::Bytes(data, size);
    CString out;
    CUtil::DecodeQuotedPrintableBody(bytes.get(), static_cast<int>(size), out);
    const std::string_view text(out, static_cast<size_t>(out.GetLength()));
    Fuzz::Check(text.size() <= 3 * size);
    Fuzz::Check(Unicode::IsValid(text));
    Fuzz::Check(size == 0 || std::memcmp(bytes.get(), data, size) == 0);
    return 0;
}
