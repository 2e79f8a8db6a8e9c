// Modified UTF-7 mailbox names (RFC 3501 section 5.1.3), the engine's EncodeUTF7
// and DecodeUTF7 on them (UTF-8 engine text), and DecodeText (ISO-2022-JP to
// UTF-8).
#include <array>
#include <new>

#include "codec/Unicode.h"
#include "imap4/Imap4Core.h"
#include "imap4/Imap4Responses.h"
#include "imap4/Imap4Status.h"
#include "imap4/ModifiedUtf7.h"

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

/// Reads the run of Base64 characters at `at` (just after its "&") into `units`
/// and returns the position after it: after its closing "-", or at the first
/// byte outside the alphabet when no "-" closes it. Bits that make no whole unit
/// are padding when fewer than six; six or more are a unit cut short (U+FFFD).
std::size_t ReadRun(std::string_view text, std::size_t at, std::u16string& units) {
    uint32_t bits = 0;
    unsigned count = 0;
    for (; at < text.size(); ++at) {
        const unsigned char value = AlphabetValue(static_cast<unsigned char>(text[at]));
        if (value == kNotInAlphabet) {
            break;
        }
        bits = (bits << kBitsPerChar) | value;
        count += kBitsPerChar;
        if (count >= kBitsPerUnit) {
            count -= kBitsPerUnit;
            units += static_cast<char16_t>((bits >> count) & 0xFFFF);
        }
        bits &= (1U << count) - 1U;
    }
    if (count >= kBitsPerChar) {
        units += kReplacement;
    }
    return at < text.size() && text[at] == kUnshift ? at + 1 : at;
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
        const char32_t c = Unicode::Next(utf8, at);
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
            Unicode::Append(0x10000 + ((unit - 0xD800) << 10) + (utf16[++i] - 0xDC00), out);
        } else {
            Unicode::Append(IsHighSurrogate(unit) || IsLowSurrogate(unit) ? kReplacement : unit,
                            out);
        }
    }
    return out;
}

std::string FromUtf8(std::string_view utf8) {
    return Encode(Utf8ToUtf16(utf8));
}

std::string ToUtf8(std::string_view wire) {
    // 8-bit bytes are no modified UTF-7: the server wrote the name in its own
    // charset, UTF-8 where it is valid, else (as unlabelled text is) CP932.
    const std::string text = Unicode::IsValid(wire) ? std::string(wire) : Unicode::FromCp932(wire);
    std::string out;
    out.reserve(text.size());
    std::u16string units;
    for (std::size_t at = 0; at < text.size();) {
        if (text[at] != kShift) {
            out += text[at++];
        } else if (at + 1 < text.size() && text[at + 1] == kUnshift) {
            out += kShift;
            at += 2;
        } else {
            units.clear();
            at = ReadRun(text, at + 1, units);
            out += Utf16ToUtf8(units);
        }
    }
    return out;
}

}  // namespace ModifiedUtf7

// ---- The engine's forms (UTF-8 engine text) ---------------------------------------

void Imap4Core::EncodeUTF7(const char* source, std::string& result) {
    result = ModifiedUtf7::FromUtf8(source != nullptr ? source : "");
}

std::string Imap4Core::EncodeModifiedBase64(std::u16string_view units) {
    return ModifiedUtf7::EncodeBase64(units);
}

std::size_t Imap4Core::DecodeModifiedBase64(const char* in, std::u16string& out) {
    return ModifiedUtf7::DecodeBase64(in != nullptr ? std::string_view(in) : "", out);
}

void Imap4Core::DecodeUTF7(const char* lpSource, CString& result) {
    const std::string decoded = ModifiedUtf7::ToUtf8(lpSource != nullptr ? lpSource : "");
    result = CString(decoded.data(), static_cast<int>(decoded.size()));
}

int16_t Imap4Core::DecodeText(const CString& Text) {
    try {
        const std::string text =
            DecodeJisLines({static_cast<const char*>(Text), static_cast<size_t>(Text.GetLength())});
        m_Result = CString(text.data(), static_cast<int>(text.size()));
    } catch (const std::bad_alloc&) {
        return Imap4Status::kNoMemory;
    }
    return 0;
}

}  // namespace Korvel
