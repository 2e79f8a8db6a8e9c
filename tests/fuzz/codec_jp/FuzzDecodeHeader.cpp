// DecodeHeaderText, DecodeHeader and DecodeFileNameText: never read outside their
// input, always give well-formed UTF-8, and the string forms agree.
#include <cstring>
#include <string>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"
#include "platform/CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const std::string decoded = CUtil::DecodeHeaderText(in.get());
    Fuzz::Check(Platform::IsValidUtf8(decoded));
    CString held;
    CUtil::DecodeHeader(in.get(), held);
    Fuzz::Check(decoded == static_cast<const char*>(held) ||
                decoded.find('\0') != std::string::npos);
    Fuzz::Check(Platform::IsValidUtf8(CUtil::DecodeFileNameText(in.get())));
    return 0;
}
