// Modified UTF-7 mailbox names (RFC 3501 section 5.1.3), the engine's EncodeUTF7
// and DecodeUTF7 around them (CP932 <-> UTF-16), and DecodeText (ISO-2022-JP to
// Shift-JIS).
#include <array>
#include <new>

#include "codec/CUtil.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Status.h"
#include "imap4/ModifiedUtf7.h"
#include "platform/CodePage.h"

namespace Korvel {

namespace ModifiedUtf7 {

namespace {

constexpr char kShift = '&';
constexpr char kUnshift = '-';
constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned kBitsPerChar = 6;
constexpr unsigned kBitsPerUnit = 16;

constexpr std::array<unsigned char, 256> MakeReverseTable() {
    std::array<unsigned char, 256> table{};
    for (auto& entry : table) {
        entry = kNotInAlphabet;
    }
    for (std::size_t i = 0; i < kAlphabet.size(); ++i) {
        table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<unsigned char>(i);
    }
    return table;
}

constexpr std::array<unsigned char, 256> kReverseTable = MakeReverseTable();

bool StandsForItself(char16_t unit) {
    return unit >= 0x20 && unit <= 0x7E && unit != kShift;
}

bool IsHighSurrogate(char32_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool IsLowSurrogate(char32_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

/// One UTF-8 character at `at` (advanced past it); U+FFFD for a malformed one.
char32_t NextUtf8(std::string_view text, std::size_t& at) {
    const auto lead = static_cast<unsigned char>(text[at++]);
    std::size_t extra = 0;
    char32_t c = 0;
    if (lead < 0x80) {
        return lead;
    }
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        c = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        c = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        c = lead & 0x07;
    } else {
        return kReplacement;
    }
    for (std::size_t i = 0; i < extra; ++i) {
        if (at >= text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) {
            return kReplacement;
        }
        c = (c << 6) | (static_cast<unsigned char>(text[at++]) & 0x3F);
    }
    return c > 0x10FFFF || IsHighSurrogate(c) || IsLowSurrogate(c) ? kReplacement : c;
}

}  // namespace

unsigned char AlphabetValue(unsigned char byte) {
    return kReverseTable[byte];
}

std::string EncodeBase64(std::u16string_view units) {
    std::string out;
    uint32_t bits = 0;
    unsigned count = 0;
    for (const char16_t unit : units) {
        bits = (bits << kBitsPerUnit) | unit;
        count += kBitsPerUnit;
        while (count >= kBitsPerChar) {
            count -= kBitsPerChar;
            out += kAlphabet[(bits >> count) & 0x3F];
        }
        bits &= (1U << count) - 1U;
    }
    if (count > 0) {
        out += kAlphabet[(bits << (kBitsPerChar - count)) & 0x3F];
    }
    return out;
}

std::string Encode(std::u16string_view units) {
    std::string out;
    std::size_t i = 0;
    while (i < units.size()) {
        if (units[i] == kShift) {
            out += "&-";
            ++i;
        } else if (StandsForItself(units[i])) {
            out += static_cast<char>(units[i]);
            ++i;
        } else {
            std::size_t end = i;
            while (end < units.size() && !StandsForItself(units[end]) && units[end] != kShift) {
                ++end;
            }
            out += kShift;
            out += EncodeBase64(units.substr(i, end - i));
            out += kUnshift;
            i = end;
        }
    }
    return out;
}

std::size_t DecodeBase64(std::string_view in, std::u16string& out) {
    std::size_t at = 0;
    while (at < in.size()) {
        const auto byte = static_cast<unsigned char>(in[at]);
        if (byte < 0x20 || byte > 0x7E) {
            break;
        }
        if (in[at] != kShift) {
            out += static_cast<char16_t>(byte);
            ++at;
            continue;
        }
        if (at + 1 < in.size() && in[at + 1] == kUnshift) {
            out += static_cast<char16_t>(kShift);
            at += 2;
            continue;
        }
        // A run: alphabet characters up to "-".
        std::size_t run = at + 1;
        uint32_t bits = 0;
        unsigned count = 0;
        while (run < in.size() &&
               AlphabetValue(static_cast<unsigned char>(in[run])) != kNotInAlphabet) {
            bits = (bits << kBitsPerChar) | AlphabetValue(static_cast<unsigned char>(in[run]));
            count += kBitsPerChar;
            if (count >= kBitsPerUnit) {
                count -= kBitsPerUnit;
                out += static_cast<char16_t>((bits >> count) & 0xFFFF);
            }
            bits &= (1U << count) - 1U;
            ++run;
        }
        if (run < in.size() && in[run] == kUnshift) {
            at = run + 1;
            continue;
        }
        return run;
    }
    return at;
}

std::u16string Decode(std::string_view wire) {
    std::u16string out;
    std::size_t at = 0;
    while (at < wire.size()) {
        const std::size_t used = DecodeBase64(wire.substr(at), out);
        if (used == 0) {
            out += static_cast<char16_t>(static_cast<unsigned char>(wire[at]));
            ++at;
        } else {
            at += used;
        }
    }
    return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
    std::u16string out;
    std::size_t at = 0;
    while (at < utf8.size()) {
        const char32_t c = NextUtf8(utf8, at);
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
    std::string out;
    for (std::size_t i = 0; i < utf16.size(); ++i) {
        const char32_t unit = utf16[i];
        if (IsHighSurrogate(unit) && i + 1 < utf16.size() && IsLowSurrogate(utf16[i + 1])) {
            AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (utf16[++i] - 0xDC00));
        } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
            AppendUtf8(out, kReplacement);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace ModifiedUtf7

// ---- The engine's forms (CP932 engine text) ---------------------------------------

void Imap4Core::EncodeUTF7(const char* source, std::string& result) {
    const std::string utf8 = Platform::Cp932ToUtf8(source != nullptr ? source : "");
    result = ModifiedUtf7::Encode(ModifiedUtf7::Utf8ToUtf16(utf8));
}

std::string Imap4Core::EncodeModifiedBase64(std::u16string_view units) {
    return ModifiedUtf7::EncodeBase64(units);
}

std::size_t Imap4Core::DecodeModifiedBase64(const char* in, std::u16string& out) {
    return ModifiedUtf7::DecodeBase64(in != nullptr ? std::string_view(in) : "", out);
}

void Imap4Core::DecodeUTF7(const char* lpSource, CString& result) {
    std::string decoded;
    const std::string_view source = lpSource != nullptr ? lpSource : "";
    std::size_t at = 0;
    while (at < source.size()) {
        if (source[at] != '&') {
            decoded += source[at++];
        } else if (at + 1 < source.size() && source[at + 1] == '-') {
            decoded += '&';
            at += 2;
        } else {
            std::u16string units;
            const std::size_t used = DecodeModifiedBase64(source.data() + at, units);
            decoded += Platform::Utf8ToCp932(ModifiedUtf7::Utf16ToUtf8(units));
            at += used > 0 ? used : 1;
        }
    }
    result = CString(decoded.data(), static_cast<int>(decoded.size()));
}

int16_t Imap4Core::DecodeText(const CString& Text) {
    try {
        std::string buffer(static_cast<const char*>(Text),
                           static_cast<std::size_t>(Text.GetLength()) + 1);
        const long length = CUtil::lConvJIStoSJIS(buffer.data(), buffer.data());
        m_Result = CString(buffer.data(), static_cast<int>(length));
    } catch (const std::bad_alloc&) {
        return Imap4Status::kNoMemory;
    }
    return 0;
}

}  // namespace Korvel
