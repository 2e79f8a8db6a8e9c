// CP932-aware C-string functions: case mapping never touches a trail byte.
#pragma once

namespace Korvel::Platform {

/// Upper-cases the ASCII letters of a zero-terminated CP932 text in place.
unsigned char* MbsUpper(unsigned char* text);
/// Lower-cases the ASCII letters of a zero-terminated CP932 text in place.
unsigned char* MbsLower(unsigned char* text);
/// Compares two zero-terminated CP932 texts: <0, 0, >0 (byte order of characters).
int MbsCompare(const unsigned char* a, const unsigned char* b);

/// The CP932 lead-byte test: 0x81-0x9F and 0xE0-0xFC.
constexpr bool IsLeadByte(unsigned char byte) {
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

}  // namespace Korvel::Platform
