// DecodeHeader4Imap: bounded like DecodeHeader, also when a word runs to the end.
#include <cstring>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const size_t n = std::strlen(in.get());
    const std::unique_ptr<char[]> out(new char[n + 1]);
    CUtil::DecodeHeader4Imap(in.get(), out.get());
    Fuzz::Check(std::strlen(out.get()) <= n);
    return 0;
}
