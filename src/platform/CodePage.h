// The system's charset conversions (glibc iconv): CP932 (Windows-31J) to and
// from UTF-8, and any charset iconv knows into UTF-8. Engine text is UTF-8; the
// codec's Unicode module is the one converter the engines use, built on these.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace Korvel::Platform {

/// The byte that stands for a character the other side cannot represent.
inline constexpr char kDefaultCharacter = '?';

/// Converts UTF-8 text to CP932. Every character CP932 has no code for, and
/// every byte that is not part of a well-formed UTF-8 sequence, becomes '?'.
/// Zero bytes are converted like any other character.
std::string Utf8ToCp932(std::string_view utf8);

/// Converts CP932 text to UTF-8. An undefined code, a lead byte without a valid
/// trail byte and a lead byte at the end become '?'.
std::string Cp932ToUtf8(std::string_view cp932);

/// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
/// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view bytes);
/// Length of the UTF-8 sequence that `lead` starts: 2-4, or 1 for ASCII and for
/// a byte that starts none (a continuation byte, 0xC0, 0xC1, 0xF5-0xFF).
size_t Utf8SequenceLength(unsigned char lead);
/// Whether `second` may follow `lead` (0xC2-0xF4) in well-formed UTF-8.
bool IsUtf8SecondByte(unsigned char lead, unsigned char second);
/// Bytes of the well-formed UTF-8 sequence at `pos` of `text`, 0 when none
/// starts there. Requires pos < text.size().
size_t WellFormedUtf8Length(std::string_view text, size_t pos);
/// `bytes` unchanged when it is well-formed UTF-8; otherwise with every byte that
/// starts no well-formed sequence replaced by `standIn`.
std::string SanitizedUtf8(std::string_view bytes, char standIn);
/// Characters of UTF-8 text as UTF-16 counts them (a character above U+FFFF
/// counts 2; a byte that starts no well-formed sequence counts 1).
size_t Utf16Length(std::string_view text);

/// The engine text of a host text file's bytes (a body file, a text part): the
/// host writes text files in UTF-8, as it passes strings, so bytes that are valid
/// UTF-8 are converted to CP932 (a byte-order mark at the start is dropped;
/// characters CP932 lacks become '?'); any other bytes are taken for CP932 as they
/// stand, so Shift-JIS files keep working (Japanese Shift-JIS text is practically
/// never valid UTF-8). ASCII is the same either way.
std::string HostTextToCp932(std::string_view bytes);

/// True when `name` is a charset name iconv may be asked for: 1-40 characters
/// of letters, digits and "-_.:()+". A name from a message never reaches iconv
/// otherwise (so that no suffix such as "//TRANSLIT" changes what it does).
bool IsPlainCharsetName(std::string_view name);

/// Reads text in a charset iconv knows into UTF-8, in pieces.
class CharsetReader {
  public:
    /// A reader of `name`, or null when iconv does not know it (or the name is
    /// not plain, IsPlainCharsetName).
    static std::unique_ptr<CharsetReader> Open(std::string_view name);
    ~CharsetReader();
    CharsetReader(const CharsetReader&) = delete;
    CharsetReader& operator=(const CharsetReader&) = delete;

    /// Appends the UTF-8 of `in` to `out` and returns how many bytes of `in` it
    /// took: all of them, except, when `last` is false, a character cut short by
    /// the end, which the caller passes again with the rest of its text. A byte
    /// iconv refuses becomes U+FFFD and is skipped.
    size_t Convert(std::string_view in, bool last, std::string& out);
    /// Starts afresh (initial shift state).
    void Reset();

  private:
    explicit CharsetReader(void* descriptor) : m_cd(descriptor) {}
    void* m_cd;
};

}  // namespace Korvel::Platform
