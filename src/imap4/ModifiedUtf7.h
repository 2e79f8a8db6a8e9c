// Modified UTF-7, the form of mailbox names on the IMAP wire (RFC 3501 section
// 5.1.3): at the level of UTF-16 text, and straight from and to the engine's
// UTF-8 text (FromUtf8, ToUtf8), which Imap4Core's EncodeUTF7 and DecodeUTF7 use.
// Every character of Unicode goes both ways; one above U+FFFF is its surrogate
// pair inside a run.
//
// Encoding: U+0020 to U+007E other than "&" stand for themselves, "&" is "&-",
// and every run of other units is "&", the units' big-endian bytes in Base64
// with "," for "/" and no padding, and "-".
//
// A name from a server is read leniently, and always gives well-formed UTF-8
// (ToUtf8): a unit cut short at the end of a run and a surrogate without its
// partner become U+FFFD; a run that no "-" closes ends at the first byte outside
// the alphabet, which is then read as text; an "&" that starts no run is
// dropped; a name holding 8-bit bytes (a server that does not encode its names)
// is taken as UTF-8 when it is valid UTF-8, else as CP932.
//
// The reverse table of the Base64 alphabet is a constant built at compile time,
// so it is shared by every thread without any first-use step.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvel::ModifiedUtf7 {

/// The 64 characters, value 0 first.
inline constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+,";
/// The reverse table's mark for a byte outside the alphabet.
inline constexpr unsigned char kNotInAlphabet = 0xFF;

/// The alphabet position of `byte`, or kNotInAlphabet.
unsigned char AlphabetValue(unsigned char byte);

/// The modified UTF-7 form of UTF-16 `units` (surrogate pairs included).
std::string Encode(std::u16string_view units);
/// The modified Base64 of `units`: the text between "&" and "-".
std::string EncodeBase64(std::u16string_view units);
/// Converts `in` into UTF-16 units, stopping at what is not 7-bit: a byte below
/// 32 or above 126 ends the conversion; "&-" is "&"; "&" and alphabet characters
/// are a run of 16-bit units (bits gathered most significant first), ended by
/// "-" (left-over bits dropped) or, ending the conversion, by any other byte;
/// every other byte is the unit of its value. Returns the bytes of `in` used.
std::size_t DecodeBase64(std::string_view in, std::u16string& out);
/// The whole name back as UTF-16: bytes outside runs become units of their value.
std::u16string Decode(std::string_view wire);

/// UTF-8 <-> UTF-16; malformed input and lone surrogates become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

/// The wire form of the UTF-8 name `utf8` (a malformed byte counts as U+FFFD).
std::string FromUtf8(std::string_view utf8);
/// A name as a server wrote it, as well-formed UTF-8 (read as the head of this
/// file says).
std::string ToUtf8(std::string_view wire);

}  // namespace Korvel::ModifiedUtf7
