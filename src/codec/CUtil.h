// CUtil: the static text utilities every engine uses (Base64, quoted-printable,
// RFC 2047 encoded words, Japanese code conversion, header decoding and
// message-text extraction, MD5 digests).
#pragma once

#include <array>

#include "codec/Base64Tables.h"
#include "foundation/CString.h"

namespace Korvel {

class CUtil {
public:
    CUtil() = delete;

    // ---- Base64, quoted-printable, encoded words, MD5 (CUtilBase64.cpp, ...) ----
    // (section owned by the encodings developer)
    // Defined in Base64.cpp, QuotedPrintable.cpp, BodyDecoders.cpp and Digests.cpp.

    /// The Base64 alphabet of RFC 2045, indexed by 6-bit value.
    static constexpr std::array<char, 64> s_chBase64EncodingTable =
        Base64Tables::MakeEncodingTable();

    /// Flags of Base64Encode and Base64EncodeGetRequiredLength (bits, may be combined).
    static constexpr unsigned long kBase64NoPad = 1;         ///< the last group has no "="
    static constexpr unsigned long kBase64NoLineBreaks = 2;  ///< one line, no CR LF

    /// An upper bound of the characters Base64Encode writes for nSrcLen bytes under
    /// dwFlags (line breaks of CR LF after every 76 characters unless flag 2). The
    /// result may exceed the real output. A negative nSrcLen counts as 0; a bound
    /// that does not fit an int gives INT_MAX.
    static int Base64EncodeGetRequiredLength(int nSrcLen, unsigned long dwFlags);

    /// Base64-encodes nSrcLen bytes into szDest: lines of 76 characters separated by
    /// CR LF (none with flag 2), never ending with CR LF; the last 1 or 2 bytes are
    /// padded with "==" or "=" unless flag 1. No terminator is written.
    /// *pnDestLen: in, the capacity of szDest; out, the characters written.
    /// Returns 1, or 0 (nothing written, *pnDestLen unchanged) for a null pointer,
    /// a negative nSrcLen, or a capacity below Base64EncodeGetRequiredLength.
    static int Base64Encode(const unsigned char* pbSrcData, int nSrcLen, char* szDest,
                            int* pnDestLen, unsigned long dwFlags);

    /// An upper bound of the characters BEncode writes for nSrcLen bytes and a
    /// charset name of nCharsetLen characters (the terminator not counted).
    static int BEncodeGetRequiredLength(int nSrcLen, int nCharsetLen);

    /// Writes one RFC 2047 "B" encoded word "=?charset?B?...?=" and a zero byte.
    /// The charset name is written as given. The capacity (*pnDestLen in) must be
    /// at least BEncodeGetRequiredLength(nSrcLen, 50), or with the charset's own
    /// length when the name is longer than 50 characters. *pnDestLen out: the
    /// characters written without the terminator. Returns 1, or 0 (*pnDestLen
    /// unchanged) for a null pointer or a capacity too small.
    static int BEncode(unsigned char* pbSrcData, int nSrcLen, char* szDest, int* pnDestLen,
                       const char* pszCharSet);

    /// Lenient Base64 decoding of the C text `in` into `out`, terminated with a
    /// zero byte; returns the bytes decoded. A byte of the alphabet or "=" starts a
    /// quartet of four characters (not realigned: a line break inside a quartet
    /// corrupts it); any other byte (CR, LF, space, 0x80 and above) is skipped.
    /// Inside a quartet a non-alphabet byte has the value 0xFF, "=" as third or
    /// fourth character ends the quartet after 1 or 2 bytes. A quartet cut short by
    /// the end of the text decodes what it has: 2 characters give 1 byte, 3 give 2
    /// ("=" as third gives 1), a lone character none. Nothing past the terminator
    /// is read. `out` needs room for the decoded bytes plus three; the input's
    /// length plus one always suffices. Each complete quartet stores three bytes
    /// (those not produced as zero).
    static long DecodeBase64(char* in, char* out);

    /// Decodes the one quartet at `in` into `out` as DecodeBase64 does; returns
    /// `out` advanced by the bytes produced (1, 2 or 3 for a complete quartet).
    /// Stops at the text's terminator like a quartet cut short.
    static char* subBase64(char* in, char* out);

    /// Quoted-printable decoding of the C text `in` into `out`, terminated with a
    /// zero byte; returns the bytes decoded. "=" CR LF and "=" LF are soft line
    /// breaks (nothing). "=" and two characters give one byte from the two
    /// hexadecimal digits (either case); one that is not a digit counts as 0, so
    /// "=4g" gives 0x40. When neither is a digit, or when fewer than two characters
    /// follow, the "=" is copied as it is. Underscores stay as they are. `out`
    /// needs room for the input's length plus one; it may be `in` itself.
    static long DecodeQuotedPrintable(char* in, char* out);

    /// Base64-decodes the text of `in` (DecodeBase64), converts the result up to
    /// its first zero byte from ISO-2022-JP to Shift-JIS and assigns it to `out`.
    /// An empty `in` gives an empty `out`; `in` and `out` may be the same string.
    /// `out` stays unchanged when memory cannot be had.
    static void DecodeBase64Body(CString& in, CString& out);

    /// Quoted-printable-decodes the nLen bytes at pch (up to a zero byte among
    /// them), converts the result from ISO-2022-JP to Shift-JIS and assigns it to
    /// `out`. pch is only read. `out` stays unchanged when memory cannot be had.
    static void DecodeQuotedPrintableBody(char* pch, int nLen, CString& out);

    /// The MD5 digest of the C text as 32 lower-case hexadecimal digits and a
    /// terminator, in a buffer that belongs to the calling thread: every call on
    /// the same thread returns the same buffer and overwrites it.
    static unsigned char* MD5Encode(unsigned char* text);

    /// Writes the HMAC-MD5 (RFC 2104) of textLen bytes of text under the keyLen
    /// bytes of key as 32 lower-case hexadecimal digits and a terminator into
    /// output (33 bytes). A key longer than 64 bytes is replaced by its MD5
    /// digest. Negative lengths count as 0.
    static void CramMD5(const char* text, int textLen, const char* key, int keyLen,
                        char* output);

    // ---- Japanese conversion, header decoding, text extraction ----
    // (section owned by the Japanese-text developer)
};

}  // namespace Korvel
