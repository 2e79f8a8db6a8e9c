// The encoders of the SMTP engine: one Base64 line, one quoted-printable line
// (RFC 2045), and the header encoder that writes Japanese header text as folded
// RFC 2047 "B" words in ISO-2022-JP (RFC 1468) through codec/HeaderWords.h.
// SmtpCore's members of the same names forward here with the engine's
// m_CharConvOpt and m_szWorkBuf.
#pragma once

#include <korvel/SmtpValues.h>

#include <span>

#include "foundation/CString.h"

namespace Korvel {

/// Room `out` must have for EncodeBase64 (76 characters and a terminator) and for
/// EncodeQuotedPrintable (a 76-character line plus the two digits of an escape
/// that is taken back, and a terminator).
inline constexpr int kEncodeBase64OutBytes = 77;
inline constexpr int kEncodeQuotedPrintableOutBytes = 79;

/// Encodes one Base64 line: when *pLen exceeds 57, exactly 57 bytes (76
/// characters) and *pLen becomes 57; otherwise all *pLen bytes, the last group
/// padded with "=" or "==", and *pLen stays. `out` is terminated. Returns the
/// characters written (0 when *pLen is 0 or less). Callers encode longer data by
/// calling again at in + *pLen.
long EncodeBase64(const char* in, char* out, long* pLen);

/// Encodes one quoted-printable line of at most 76 characters from the *pLen
/// bytes at `in`. Bytes 0x20-0x7E and TAB other than "=" are copied, every other
/// byte becomes "=" and two upper-case hexadecimal digits (CR LF included, as
/// "=0D=0A"). A full line that the input continues ends with a soft break "=";
/// a CR LF that directly follows a full line is consumed and ends the line (the
/// caller writes the line end). No line ends in a blank that a decoder would
/// strip (RFC 2045 rule 3): a space or TAB that would end a full line before a
/// CR LF starts the next line after a soft break instead, and one that ends the
/// input is written "=20" or "=09" (or, where that would fill the line, moved
/// to the next line): a line of 76 characters without a soft break is always
/// a hard break.
/// *pLen: in, the bytes available; out, the bytes consumed. Returns the line's
/// length; `out` is also terminated.
long EncodeQuotedPrintable(const char* in, char* out, long* pLen);

/// Encodes a Shift-JIS header value for a header line that starts with pTag
/// (for example "Subject: ", used only for its length), as unstructured text
/// (AddUnstructuredText, codec/HeaderWords.h): blank-separated tokens holding a
/// double-byte character (lead bytes 0x81-0x9F, 0xE0-0xEF) become words
/// "=?ISO-2022-JP?B?...?=", a run of such tokens one encoded text with the
/// blanks between them inside it; other tokens are copied. A word is set apart
/// from other text by a blank, is at most 75 characters on a line of at most
/// 76, and every word of a run but the last encodes a multiple of 3 bytes.
/// Ordinary text is folded only at its blanks, within 998 bytes a line. A fold
/// is a zero byte (the engine's line separator) followed by the blank.
/// Under tkKanaConv half-width katakana are widened first (in workBuf when it
/// has room for 2 x strlen + 1 bytes and does not hold lpin itself; it is then
/// zero-filled first. Otherwise a temporary area is used); under tkKanaNoConv
/// a token of them alone is copied as it is, and inside an encoded token the
/// converter turns each into a space. A lead byte followed by the terminator
/// is a plain byte. An empty or null lpin gives the empty string.
CString EncodeHeader(const char* lpin, const char* pTag, HankakuKanaConversionValues option,
                     std::span<char> workBuf = {});

/// 4 x ceil(length / 3): the unbroken Base64 length of `length` bytes (0 for
/// 0 or less).
long GetBase64Length(long length);

}  // namespace Korvel
