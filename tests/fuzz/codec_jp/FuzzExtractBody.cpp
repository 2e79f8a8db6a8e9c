// ExtractBody on any message, in both modes, with and without a transfer
// encoding; the caller's text is never changed. ExtractHeaderItem and
// ExtractMailAddress walk the same text.
#include <cstring>
#include <string>

#include "codec/CUtil.h"
#include "fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace Korvel;
    if (size < 1) {
        return 0;
    }
    const uint8_t flags = data[0];
    const auto in = Fuzz::Text(data + 1, size - 1);
    const std::string before(in.get());
    static const char* const kCte[] = {"base64", "quoted-printable", "7bit"};
    const CString cte(kCte[(flags >> 2) % 3]);
    const CString* pCte = (flags & 2) != 0 ? &cte : nullptr;
    const bool bodyOnly = (flags & 1) != 0;
    const CString boundary = CUtil::FindBoundary(in.get());
    const CString sep = (flags & 0x20) != 0 ? CString("--") : CString("--") + boundary;
    CUtil::ExtractBody(in.get(), sep, bodyOnly, pCte);
    Fuzz::Check(before == in.get());
    CUtil::ExtractHeaderItem(in.get(), "SUBJECT");
    CUtil::ExtractMailAddress(in.get(), "TO");
    return 0;
}
