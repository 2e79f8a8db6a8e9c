// The iconv conversions: CP932 <-> UTF-8 ("CP932" keeps 0x5C and 0x7E as ASCII)
// and the named-charset reader; the structure of UTF-8.
#include "platform/CodePage.h"

#include <iconv.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>

#include "platform/MultiByte.h"

namespace Korvel::Platform {
namespace {

/// One iconv conversion descriptor per thread and direction: a descriptor keeps
/// shift state and must not be used by two threads at once.
class Converter {
  public:
    Converter(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Converter() {
        if (IsOpen()) {
            iconv_close(m_cd);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    /// Converts `in`, calling `skip(rest)` at every sequence iconv refuses; skip
    /// returns how many input bytes to drop and appends its stand-in to `out`.
    template <typename Skip>
    std::string Convert(std::string_view in, Skip skip) {
        std::string out;
        out.reserve(in.size() * 2);
        if (!IsOpen()) {
            return ConvertAsciiOnly(in, skip, out);
        }
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        std::array<char, 1024> chunk{};
        // iconv's interface takes a non-const input pointer but never writes through it.
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = chunk.data();
            size_t dstLeft = chunk.size();
            const size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            const int err = errno;
            out.append(chunk.data(), chunk.size() - dstLeft);
            if (rc != static_cast<size_t>(-1) || err == E2BIG) {
                continue;
            }
            // EILSEQ (no code, malformed) or EINVAL (cut at the end).
            const size_t drop = skip(std::string_view(src, srcLeft), out);
            src += drop;
            srcLeft -= drop;
        }
        return out;
    }

  private:
    bool IsOpen() const {
        // iconv_open reports failure as (iconv_t)-1.
        return m_cd != reinterpret_cast<iconv_t>(-1);  // NOLINT(performance-no-int-to-ptr)
    }

    /// Without the system's conversion module only ASCII passes; every other
    /// character gets the stand-in.
    template <typename Skip>
    static std::string ConvertAsciiOnly(std::string_view in, Skip skip, std::string& out) {
        while (!in.empty()) {
            if (static_cast<unsigned char>(in[0]) < 0x80) {
                out += in[0];
                in.remove_prefix(1);
            } else {
                in.remove_prefix(skip(in, out));
            }
        }
        return out;
    }

    iconv_t m_cd;
};

/// Bytes of the refused UTF-8 character at the start of `rest`: the whole
/// sequence when its continuation bytes are present, else just the first byte.
size_t RefusedUtf8Bytes(std::string_view rest) {
    const size_t length = Utf8SequenceLength(static_cast<unsigned char>(rest[0]));
    if (length > rest.size()) {
        return 1;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(rest[i]) & 0xC0) != 0x80) {
            return 1;
        }
    }
    return length;
}

bool IsTrailByte(unsigned char byte) {
    return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFC);
}

/// Bytes of the refused CP932 character at the start of `rest`.
size_t RefusedCp932Bytes(std::string_view rest) {
    if (rest.size() >= 2 && IsLeadByte(static_cast<unsigned char>(rest[0])) &&
        IsTrailByte(static_cast<unsigned char>(rest[1]))) {
        return 2;
    }
    return 1;
}

}  // namespace

std::string Utf8ToCp932(std::string_view utf8) {
    thread_local Converter converter("CP932", "UTF-8");
    return converter.Convert(utf8, [](std::string_view rest, std::string& out) {
        out += kDefaultCharacter;
        return RefusedUtf8Bytes(rest);
    });
}

std::string Cp932ToUtf8(std::string_view cp932) {
    thread_local Converter converter("UTF-8", "CP932");
    return converter.Convert(cp932, [](std::string_view rest, std::string& out) {
        out += kDefaultCharacter;
        return RefusedCp932Bytes(rest);
    });
}

bool IsValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        if (static_cast<unsigned char>(bytes[i]) < 0x80) {
            ++i;  // the common case, without a call
            continue;
        }
        const size_t length = WellFormedUtf8Length(bytes, i);
        if (length == 0) {
            return false;
        }
        i += length;
    }
    return true;
}

size_t Utf8SequenceLength(unsigned char lead) {
    if (lead >= 0xC2 && lead <= 0xDF) {
        return 2;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        return 4;
    }
    return 1;
}

bool IsUtf8SecondByte(unsigned char lead, unsigned char second) {
    // The ranges exclude overlong forms, surrogates and values above U+10FFFF
    // (RFC 3629 section 4).
    const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
    const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
    return second >= low && second <= high;
}

size_t WellFormedUtf8Length(std::string_view text, size_t pos) {
    const auto b = static_cast<unsigned char>(text[pos]);
    if (b < 0x80) {
        return 1;
    }
    const size_t length = Utf8SequenceLength(b);
    if (length == 1 || pos + length > text.size()) {
        return 0;
    }
    if (!IsUtf8SecondByte(b, static_cast<unsigned char>(text[pos + 1]))) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if ((static_cast<unsigned char>(text[pos + i]) & 0xC0) != 0x80) {
            return 0;
        }
    }
    return length;
}

std::string SanitizedUtf8(std::string_view bytes, char standIn) {
    if (IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    std::string out;
    out.reserve(bytes.size());
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t length = WellFormedUtf8Length(bytes, pos);
        if (length == 0) {
            out += standIn;
            ++pos;
        } else {
            out.append(bytes.substr(pos, length));
            pos += length;
        }
    }
    return out;
}

size_t Utf16Length(std::string_view text) {
    size_t units = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t length = WellFormedUtf8Length(text, pos);
        units += length == 4 ? 2 : 1;
        pos += length == 0 ? 1 : length;
    }
    return units;
}

std::string HostTextToCp932(std::string_view bytes) {
    const bool ascii = std::all_of(bytes.begin(), bytes.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii || !IsValidUtf8(bytes)) {
        return std::string(bytes);
    }
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (bytes.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        bytes.remove_prefix(kByteOrderMark.size());
    }
    return Utf8ToCp932(bytes);
}

bool IsPlainCharsetName(std::string_view name) {
    constexpr size_t kLongestName = 40;
    if (name.empty() || name.size() > kLongestName) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '.' || c == ':' || c == '(' || c == ')' || c == '+';
    });
}

std::unique_ptr<CharsetReader> CharsetReader::Open(std::string_view name) {
    if (!IsPlainCharsetName(name)) {
        return nullptr;
    }
    iconv_t cd = iconv_open("UTF-8", std::string(name).c_str());
    // iconv_open reports failure as (iconv_t)-1.
    if (cd == reinterpret_cast<iconv_t>(-1)) {  // NOLINT(performance-no-int-to-ptr)
        return nullptr;
    }
    return std::unique_ptr<CharsetReader>(new CharsetReader(cd));
}

CharsetReader::~CharsetReader() {
    iconv_close(static_cast<iconv_t>(m_cd));
}

void CharsetReader::Reset() {
    iconv(static_cast<iconv_t>(m_cd), nullptr, nullptr, nullptr, nullptr);
}

size_t CharsetReader::Convert(std::string_view in, bool last, std::string& out) {
    constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
    std::array<char, 4096> chunk{};
    // iconv's interface takes a non-const input pointer but never writes through it.
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = chunk.data();
        size_t dstLeft = chunk.size();
        const size_t rc = iconv(static_cast<iconv_t>(m_cd), &src, &srcLeft, &dst, &dstLeft);
        const int err = errno;
        out.append(chunk.data(), chunk.size() - dstLeft);
        if (rc != static_cast<size_t>(-1) || err == E2BIG) {
            continue;
        }
        if (err == EINVAL && !last) {
            break;  // a character cut short: it waits for the rest
        }
        // EILSEQ, or EINVAL at the very end: one byte stands for a character lost.
        out += kReplacement;
        ++src;
        --srcLeft;
    }
    if (last) {
        // Flush a stateful charset's return to its initial state.
        char* dst = chunk.data();
        size_t dstLeft = chunk.size();
        iconv(static_cast<iconv_t>(m_cd), nullptr, nullptr, &dst, &dstLeft);
        out.append(chunk.data(), chunk.size() - dstLeft);
    }
    return in.size() - srcLeft;
}

}  // namespace Korvel::Platform
