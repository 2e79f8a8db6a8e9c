// CUtil: the static text utilities every engine uses (Base64, quoted-printable,
// RFC 2047 encoded words, Japanese code conversion, header decoding and
// message-text extraction, MD5 digests).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <korvel/SmtpValues.h>

#include "codec/Base64Tables.h"
#include "foundation/CString.h"
#include "foundation/HostString.h"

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
    /// hexadecimal digits (either case). When they are not two digits ("=4g",
    /// "=od"), or when fewer than two characters follow, the "=" is copied as it
    /// is and what follows is read as text (RFC 2045 section 6.7). Underscores
    /// stay as they are. `out`
    /// needs room for the input's length plus one; it may be `in` itself.
    static long DecodeQuotedPrintable(char* in, char* out);

    /// Base64-decodes the text of `in` (the body decoder, Base64StreamDecoder of
    /// ReceivedText.h: non-alphabet characters ignored, padding ends the data),
    /// reads the result up to its first zero byte as text naming no charset
    /// (TextScan::BodyText: ISO-2022-JP where an ESC shows it, else UTF-8 where
    /// valid, else CP932) and assigns its UTF-8 to `out`.
    /// An empty `in` gives an empty `out`; `in` and `out` may be the same string.
    /// `out` stays unchanged when memory cannot be had.
    static void DecodeBase64Body(CString& in, CString& out);

    /// Quoted-printable-decodes the nLen bytes at pch (up to a zero byte among
    /// them), reads the result as DecodeBase64Body does and assigns its UTF-8 to
    /// `out`. pch is only read. `out` stays unchanged when memory cannot be had.
    static void DecodeQuotedPrintableBody(char* pch, int nLen, CString& out);

    /// The MD5 digest of the C text as 32 lower-case hexadecimal digits and a
    /// terminator, in a buffer that belongs to the calling thread: every call on
    /// the same thread returns the same buffer and overwrites it. A null text
    /// counts as empty.
    static unsigned char* MD5Encode(unsigned char* text);

    /// Writes the HMAC-MD5 (RFC 2104) of textLen bytes of text under the keyLen
    /// bytes of key as 32 lower-case hexadecimal digits and a terminator into
    /// output (33 bytes). A key longer than 64 bytes is replaced by its MD5
    /// digest. Negative lengths count as 0.
    static void CramMD5(const char* text, int textLen, const char* key, int keyLen, char* output);

    // ---- Japanese conversion, header decoding, text extraction ----
    // (JisConversion.cpp, HankakuZenkaku.cpp, HeaderDecode.cpp, TextLines.cpp,
    // TextExtraction.cpp; Shift-JIS is CP932, the form Japanese text takes on its
    // way to and from JIS, the ISO-2022-JP form of RFC 1468; engine text is UTF-8.)

    /// Converts the zero-terminated ISO-2022-JP text `in` to Shift-JIS in `out`.
    /// ESC $ B and ESC $ @ start JIS X 0208 pairs, ESC ( B and ESC ( J return to
    /// ASCII (ESC ( J is dropped in ASCII mode), ESC ( I starts half-width katakana
    /// (each byte gets 0x80 added, except 0x80 itself, which is copied rather than
    /// becoming a zero byte that would end the text); malformed bytes are copied. An escape cut
    /// short by the end of the text is copied as it stands. Returns the bytes written; `out` is
    /// terminated and never longer than `in`, and may be `in` itself (the conversion works in
    /// place).
    static long lConvJIStoSJIS(const char* in, char* out);

    /// Converts zero-terminated Shift-JIS text to ISO-2022-JP, widening half-width
    /// katakana (a following voiced or semi-voiced mark that combines is consumed).
    /// A lead byte without a trail byte (also the last byte of the text) is copied
    /// inside the double-byte run. Unbounded: `lpout` needs 8 bytes per input byte
    /// plus 1. Returns the bytes written; `lpout` is terminated.
    static long iConvSJIStoJIS(const char* lpin, char* lpout);

    /// The bounded form: writes at most `lOutLen` bytes plus the terminator, always
    /// leaving double-byte mode with ESC ( B before it stops, and never splits a
    /// character. Under `tkKanaNoConv` every half-width katakana byte becomes one
    /// space (outside the double-byte run; the header encoder EncodeHeader
    /// copies a token of them alone raw). `*lpInLen` receives the input bytes
    /// consumed: callers resume at `lpin + *lpInLen`. Returns the bytes written.
    static long iConvSJIStoJIS(const char* lpin, char* lpout, long* lpInLen, long lOutLen,
                               HankakuKanaConversionValues option);

    /// Widens the half-width katakana of zero-terminated Shift-JIS text to
    /// full-width (ｶﾞ -> ガ, ﾊﾟ -> パ, ｳﾞ -> ヴ; a mark that cannot combine becomes
    /// ゛ or ゜). Lead bytes 0x81-0x9F/0xE0-0xEF keep their next byte; a lead byte
    /// that is the last byte is copied alone. `lpout` needs 2 x input + 1 bytes.
    /// Returns the bytes written; `lpout` is terminated.
    static long ConvHankakuToZenkaku(const char* lpin, char* lpout);

    /// Appends received text declared in `charset` to `out` as engine text
    /// (UTF-8), through the codec's converter (Unicode::FromCharset): every charset
    /// iconv knows, ISO-2022-JP and CP932 read by the library itself, unlabelled or
    /// unknown text as UTF-8 where it is valid UTF-8, else CP932. Returns true when
    /// the charset is one the converter knows (so that a text of it belongs in a
    /// host file as UTF-8), false for none or an unknown one. See ReceivedText.h
    /// for the piecewise form.
    static bool ConvertReceivedText(std::string_view charset, std::string_view text,
                                    std::string& out);

    /// Decodes the RFC 2047 words of a header value into engine text (UTF-8):
    /// "Q" (either case) as quoted-printable ("_" a blank), any other letter as
    /// Base64, the bytes read in the word's charset (ConvertReceivedText); a word
    /// of a charset nobody knows stays as its encoded text. White space between
    /// two adjacent words is dropped; all other text stays (RFC 2047 section 6.2),
    /// raw 8-bit text as it is when the whole value is UTF-8 (RFC 6532), else read
    /// as CP932. A word of any length is decoded; a word without its "?=" is
    /// ordinary text, except in the IMAP form (`imap`), where it takes the rest of
    /// the value as its encoded text.
    static std::string DecodeHeaderText(std::string_view in, bool imap = false);
    /// DecodeHeaderText into a string. An empty or null `in` gives an empty `out`.
    static void DecodeHeader(const char* in, CString& out);
    /// Decodes an attachment file name into engine text: raw ISO-2022-JP (the text
    /// holds an ESC), encoded words (it holds "=?"), or plain text (UTF-8 where it
    /// is valid UTF-8, else CP932).
    static std::string DecodeFileNameText(std::string_view in);

    /// The decoded value (UTF-8) of the first logical line of `pBuf` whose upper-case
    /// form begins with `pTag` (callers pass upper case; "TO" also matches "Topic:");
    /// the whole text is searched, body included. Empty when no line matches. A
    /// logical line longer than 16347 bytes is cut there.
    static std::string ExtractHeaderItem(const char* pBuf, const char* pTag);
    /// The same line's decoded value split at every comma (empty pieces and leading
    /// spaces kept, commas inside quotes split too); nullopt when no line matches.
    static std::optional<std::vector<std::string>> ExtractMailAddress(const char* pBuf,
                                                                      const char* pTag);
    /// The readable text (UTF-8) of a message. `sep` "--" selects single-part mode
    /// (the body, decoded by `pCte` "base..." or "quoted-printable..."); any other
    /// `sep` (the "--" delimiter line of the boundary) selects the first
    /// text/plain or text/html part, decoded by its own Content-Transfer-Encoding.
    /// The part's text is read in the charset its Content-Type names (text naming
    /// none: ISO-2022-JP where an ESC shows it, else UTF-8 where valid, else CP932;
    /// so too for a single-part IMAP body, whose header is not given). `bBodyOnly` false:
    /// `pBuf` is a whole POP3 response (dot-stuffed, ending in "." CR LF): the body
    /// starts after the first empty line, lines are unstuffed before decoding and
    /// the terminator is dropped. `bBodyOnly` true: `pBuf` is the body text as the
    /// IMAP server sent it and is taken as it is. Body lines of any length are kept whole. A part
    /// whose delimiter follows its header directly is empty; a part without a closing delimiter
    /// runs to the end of the text. `pBuf` is not changed. nullopt when there is no empty line
    /// after the header, no delimiter line or no text part.
    static std::optional<std::string> ExtractBody(const char* pBuf, const CString& sep,
                                                  bool bBodyOnly, const CString* pCte);
    /// The value of the first "boundary=" parameter (any case) of any logical line
    /// of the text, through `trimToSemiColon`; empty when there is none.
    static CString FindBoundary(const char* lpBuf);

    /// Limit of one logical line returned by `getLine` and one body line returned by
    /// `getLineInBody`; longer lines are cut (the counting form still reports every
    /// byte the line occupies).
    static constexpr int kMaxLineLength = 16347;
    /// The logical line at `p` with its final CR LF; continuation lines (starting
    /// with a space or TAB) are joined without their CR LF and that one blank.
    static CString getLine(const char* p);
    /// The same; `consumed` receives the input bytes the logical line occupies, the
    /// position at which the next line starts.
    static CString getLine(const char* p, int& consumed);
    /// The physical line at `p` through its LF, without one leading ".".
    static CString getLineInBody(const char* p);
    /// A parameter value: leading spaces skipped, then up to ";", the end or an LF
    /// not followed by a TAB; quotes, TABs, CRs and LFs dropped.
    static CString trimToSemiColon(const char* pStr);
    /// Cuts the final LF (and a CR before it) off `lpLine` in place and returns the
    /// value after the tag, its colon and any spaces; a line too short to hold the
    /// tag and colon gives the empty value at its end.
    static char* removeTagAndEOL(char* lpLine, int tag_length);
    /// Zeroes a final ".", CR, LF (the POP3 terminator line) of a text of at least
    /// three bytes.
    static void EatLastDot(char* lpBuf);
    /// 1 when `s` holds no ASCII letter (taken for a numeric address), else 0.
    static int IsIPAddress(const char* s);

    // ---- Host strings ----

    /// Copies a host string (UTF-8) into engine text (UTF-8); see HostString.
    static void ToCString(const std::optional<std::string>& str, CString& cstr) {
        HostString::ToCString(str, cstr);
    }
    /// The same into a buffer of HostString::MBStringCapacity(*str) bytes.
    static void ToMBString(const std::optional<std::string>& str, char* buf) {
        HostString::ToMBString(str, buf);
    }
};

}  // namespace Korvel
