// DecodeBase64Body on arbitrary text, into a new string and in place.
#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto text = Fuzz::Text(data, size);
    CString in(text.get());
    CString out;
    CUtil::DecodeBase64Body(in, out);
    Fuzz::Check(out.GetLength() <= in.GetLength());
    CUtil::DecodeBase64Body(in, in);
    Fuzz::Check(in == static_cast<const char*>(out));
    return 0;
}
