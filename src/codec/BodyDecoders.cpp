// The body decoders of CUtil: Base64 or quoted-printable text decoded and read
// into engine text (UTF-8) as text that names no charset: ISO-2022-JP when it
// holds an ESC, else UTF-8 where it is valid, else CP932 (TextScan::BodyText).
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "codec/CUtil.h"
#include "codec/QuotedPrintable.h"
#include "codec/ReceivedText.h"
#include "codec/TextScan.h"

namespace Korvel {

namespace {

/// A work area of n bytes, or null when memory cannot be had.
std::unique_ptr<char[]> ZeroedArea(size_t n) {
    return std::unique_ptr<char[]>(new (std::nothrow) char[n]);
}

/// Reads the decoded C text in `work` into engine text and assigns it.
void AssignConverted(const char* work, CString& out) {
    const std::string text = TextScan::BodyText(work, "");
    out = CString(text.data(), static_cast<int>(text.size()));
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
