// The body decoders of CUtil: Base64 or quoted-printable text decoded and
// converted from ISO-2022-JP to Shift-JIS in one pass over one work area.
#include <cstring>
#include <memory>
#include <new>

#include "codec/CUtil.h"
#include "codec/QuotedPrintable.h"
#include "codec/ReceivedText.h"

namespace Korvel {

namespace {

/// A work area of n bytes, or null when memory cannot be had.
std::unique_ptr<char[]> ZeroedArea(size_t n) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[n]);
}

/// Converts the decoded C text in `work` to Shift-JIS in place and assigns it.
void AssignConverted(char* work, CString& out) {
    CUtil::lConvJIStoSJIS(work, work);
    out = work;
}

}  // namespace

void CUtil::DecodeBase64Body(CString& in, CString& out) {
    const char* text = in;
    const size_t len = std::strlen(text);
    if (len == 0) {
        out.Empty();
        return;
    }
    std::string decoded;
    Base64StreamDecoder decoder;
    decoder.Decode(std::string_view(text, len), decoded);
    decoder.Finish(decoded);
    auto work = ZeroedArea(decoded.size() + 1);
    if (!work) {
        return;
    }
    std::memcpy(work.get(), decoded.data(), decoded.size());
    work[decoded.size()] = '\0';
    AssignConverted(work.get(), out);
}

void CUtil::DecodeQuotedPrintableBody(char* pch, int nLen, CString& out) {
    const size_t len = nLen > 0 ? strnlen(pch, static_cast<size_t>(nLen)) : 0;
    auto work = ZeroedArea(len + 1);
    if (!work) {
        return;
    }
    const size_t n = QuotedPrintable::Decode(reinterpret_cast<const unsigned char*>(pch), len,
                                             reinterpret_cast<unsigned char*>(work.get()));
    work[n] = '\0';
    AssignConverted(work.get(), out);
}

}  // namespace Korvel
