// DecodeBase64Body on arbitrary text, into a new string and in place: the result
// is well-formed UTF-8, at most three bytes for each byte decoded.
#include <string_view>

#include "codec/CUtil.h"
#include "codec/Unicode.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto text = Fuzz::Text(data, size);
    CString in(text.get());
    CString out;
    CUtil::DecodeBase64Body(in, out);
    const std::string_view decoded(out, static_cast<size_t>(out.GetLength()));
    Fuzz::Check(decoded.size() <= 3 * static_cast<size_t>(in.GetLength()));
    Fuzz::Check(Unicode::IsValid(decoded));
    CUtil::DecodeBase64Body(in, in);
    Fuzz::Check(in == static_cast<const char*>(out));
    return 0;
}
