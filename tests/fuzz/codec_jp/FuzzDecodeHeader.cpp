// DecodeHeader: never reads outside its input, never writes more than the input's
// length plus the terminator.
#include <cstring>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    const std::unique_ptr<char[]> out(new char[n + 1]);
    CUtil::DecodeHeader(in.get(), out.get());
    Fuzz::Check(std::strlen(out.get()) <= n);
    CString decoded;
    CUtil::DecodeHeader(in.get(), decoded);
    Fuzz::Check(std::strcmp(decoded, out.get()) == 0);
    const std::unique_ptr<char[]> name(new char[n + 1]);
    CUtil::DecodeFileName(in.get(), name.get());
    return 0;
}
