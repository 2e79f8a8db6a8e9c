// Shift-JIS byte-class tests and ISO-2022-JP length calculation of the SMTP
// engine: whether text needs encoding, and where a buffer may be cut. SmtpCore's
// members of the same names forward here with the engine's m_CharConvOpt.
#pragma once

#include <korvel/SmtpValues.h>

namespace Korvel {

/// 1 when `chChar` is a Shift-JIS lead byte of the converters (0x81-0x9F,
/// 0xE0-0xEF), else 0.
int IsKanji_SJIS(char chChar);

/// The class of the byte at index `ipos` - 1 of `lpString`: 0 single byte, 1 lead
/// byte, 2 trail byte. The text is walked from its start: a byte in 0x81-0x9F or
/// 0xE0-0xFC opens a character, the next byte closes it when it is in 0x40-0xFC
/// other than 0x7F. 0 for a null text, `ipos` below 1 or beyond the text's length.
int IsKanji_SJIS(const char* lpString, int ipos);

/// The walk of IsKanji_SJIS one byte at a time, for callers that classify every
/// position of a text: the state (0, 1 or 2) after `byte`, given the state before.
int NextSjisByteClass(int state, unsigned char byte);

/// 1 when any of the first `length` bytes is in 0x81-0x9F, 0xE0-0xEF or 0xA1-0xDF
/// (Japanese text that needs a charset label); 0 otherwise or for a null text.
int IsKanjiString_SJIS(const char* lpString, long length);

/// Cuts a buffer filled from a file so that it ends on a whole character: walks
/// n = min(length, strlen) bytes (a lead byte 0x81-0x9F/0xE0-0xEF opens a
/// character, a byte in 0x40-0x7E or 0x80-0xFC closes it); when the last byte
/// leaves a character open it is replaced by a zero byte and n - 1 is returned,
/// otherwise n. When `length` exceeds the text, the bytes after it up to index
/// `length` are zeroed (the buffer holds `length` + 1 bytes). A null text gives 0.
long CheckKanjiString(char* szIn, long length);

/// The bytes the bounded CUtil::iConvSJIStoJIS writes for the whole text with an
/// unlimited output under `option`: 3 for each switch into or out of the double-byte
/// run (the final ESC ( B included), 2 for each double-byte character or widened
/// kana (a combined mark counts once), 1 for each lone lead byte, each kana
/// replaced by a space and each other byte. 0 for a null text.
long GetLengthOfJIS(const char* lpin, HankakuKanaConversionValues option);

}  // namespace Korvel
