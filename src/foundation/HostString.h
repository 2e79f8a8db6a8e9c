// Host strings (UTF-8, possibly absent) to engine text (UTF-8 too) and back.
#pragma once

#include <cstddef>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/CString.h"

namespace Korvel {

/// The error the host-string conversion raises when it cannot get its temporary
/// buffer; what() is "out of memory".
class HostStringOutOfMemory : public std::bad_alloc {
  public:
    const char* what() const noexcept override { return "out of memory"; }
};

class HostString {
  public:
    HostString() = delete;

    /// Characters of `host` as a UTF-16 string counts them (a character outside
    /// the Basic Multilingual Plane counts 2; a byte that is not UTF-8 counts 1).
    static size_t Length(std::string_view host);

    /// Bytes ToMBString may write for `host`: 3 x Length(host) + 1 (a UTF-16 unit
    /// takes at most three bytes of UTF-8; a stand-in for a malformed byte one).
    static size_t MBStringCapacity(std::string_view host) { return 3 * Length(host) + 1; }

    /// The longest engine text: a CString counts its bytes in 32 bits.
    static constexpr size_t kMaxEngineTextLength = 0x7FFFFFFF;
    /// Whether `bytes` of engine text fit a CString (at most MaxEngineTextLength()).
    static bool FitsEngineText(size_t bytes) { return bytes <= MaxEngineTextLength(); }
    /// The limit FitsEngineText applies: kMaxEngineTextLength unless a test lowered
    /// it with SetMaxEngineTextLengthForTesting (so that the refusal of an
    /// over-long value can be tested without gigabytes of text).
    static size_t MaxEngineTextLength();
    /// Replaces the limit for the whole process; 0 restores kMaxEngineTextLength.
    static void SetMaxEngineTextLengthForTesting(size_t limit);

    /// CUtil::ToCString: copies `str` into `cstr` as engine text. The text ends at
    /// its first zero byte; a byte that starts no well-formed UTF-8 sequence becomes
    /// '?' (no character is lost: engine text holds all of Unicode). An absent
    /// `str` leaves `cstr` unchanged; an empty one makes it empty. Returns false,
    /// and empties `cstr`, when the converted text would be too long for engine
    /// text (FitsEngineText): such a value is refused, never cut; the caller makes
    /// the operations that would use it fail. Throws HostStringOutOfMemory (cstr
    /// unchanged) when memory runs out.
    static bool ToCString(const std::optional<std::string>& str, CString& cstr);

    /// CUtil::ToMBString: the same conversion into `buf`, which has room for
    /// MBStringCapacity(*str) bytes; the result is zero-terminated. An absent `str`
    /// leaves `buf` unchanged, as does a null `buf`. Throws HostStringOutOfMemory
    /// (buf unchanged) when memory runs out.
    static void ToMBString(const std::optional<std::string>& str, char* buf);

    /// The way back: engine text up to its first zero byte, as the host's UTF-8 (a
    /// malformed byte, which engine text never holds, becomes '?'). A null text
    /// gives the empty string.
    static std::string FromMBString(const char* text);
};

}  // namespace Korvel
