// The IMAP form of DecodeHeaderText: well-formed UTF-8, also when a word runs to
// the end of the value.
#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"
#include "platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    Fuzz::Check(Platform::IsValidUtf8(CUtil::DecodeHeaderText(in.get(), true)));
    return 0;
}
