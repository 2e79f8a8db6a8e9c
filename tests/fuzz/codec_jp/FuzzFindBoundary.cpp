// FindBoundary: the value is never longer than the text.
#include <cstring>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    const auto in = Fuzz::Text(data, size);
    const CString boundary = CUtil::FindBoundary(in.get());
    Fuzz::Check(static_cast<size_t>(boundary.GetLength()) <= std::strlen(in.get()));
    return 0;
}
