// The quoted-printable decoder (RFC 2045 section 6.7) over a counted byte range,
// behind CUtil::DecodeQuotedPrintable and the body decoder. Internal to the codec.
#pragma once

#include <cstddef>

namespace Korvel::QuotedPrintable {

/// Decodes len bytes at in into out and returns the bytes written (at most len);
/// writes no terminator. The rules are those of CUtil::DecodeQuotedPrintable.
/// out may be in itself.
size_t Decode(const unsigned char* in, size_t len, unsigned char* out);

}  // namespace Korvel::QuotedPrintable
