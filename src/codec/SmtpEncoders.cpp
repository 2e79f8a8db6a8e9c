// The SMTP engine's line encoders (Base64 and quoted-printable, RFC 2045) and
// its header encoder (RFC 2047 "B" words in ISO-2022-JP, RFC 1468).
#include "codec/SmtpEncoders.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "codec/Base64Kernels.h"
#include "codec/CUtil.h"
#include "codec/HeaderWords.h"
#include "codec/SjisChecks.h"

namespace Korvel {

namespace {

// ---- quoted-printable ----

/// Longest quoted-printable line, the soft break "=" included.
constexpr int kQpLineChars = 76;

/// For every byte: its output in the low three bytes (the byte itself, or "="
/// and two upper-case hexadecimal digits) and its width (1 or 3) in the top
/// byte, so the encoder stores four bytes and advances by the width without a
/// branch on the byte.
constexpr std::array<uint32_t, 256> MakeQpTable() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    std::array<uint32_t, 256> table{};
    for (uint32_t b = 0; b < 256; ++b) {
        const bool literal = ((b >= 0x20 && b <= 0x7E) || b == '\t') && b != '=';
        if (literal) {
            table[b] = b | (1U << 24);
        } else {
            const auto hi = static_cast<uint32_t>(static_cast<unsigned char>(kDigits[b >> 4]));
            const auto lo = static_cast<uint32_t>(static_cast<unsigned char>(kDigits[b & 0x0F]));
            table[b] = uint32_t{'='} | (hi << 8) | (lo << 16) | (3U << 24);
        }
    }
    return table;
}
constexpr std::array<uint32_t, 256> kQpCode = MakeQpTable();

bool CrLfAt(const unsigned char* in, long pos, long avail) {
    return pos + 2 <= avail && in[pos] == '\r' && in[pos + 1] == '\n';
}

bool IsBlank(unsigned char c) {
    return c == ' ' || c == '\t';
}

// ---- header encoding ----

/// Whether the n bytes at text lie partly inside area (the work area must not
/// be the text it widens).
bool Overlaps(std::span<char> area, const char* text, size_t n) {
    const std::less<const char*> before;
    return before(text, area.data() + area.size()) && before(area.data(), text + n);
}

}  // namespace

long GetBase64Length(long length) {
    if (length <= 0) {
        return 0;
    }
    return (length + 2) / 3 * 4;
}

long EncodeBase64(const char* in, char* out, long* pLen) {
    long n = *pLen;
    if (n > Base64Tables::kLineBytes) {
        n = Base64Tables::kLineBytes;
        *pLen = n;
    }
    if (n <= 0) {
        out[0] = '\0';
        return 0;
    }
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    const auto groups = static_cast<size_t>(n / 3);
    char* end = Base64Kernels::EncodeGroups(src, groups, out);
    if (n % 3 != 0) {
        end = Base64Kernels::EncodeTail(src + groups * 3, static_cast<int>(n % 3), true, end);
    }
    *end = '\0';
    return static_cast<long>(end - out);
}

long EncodeQuotedPrintable(const char* in, char* out, long* pLen) {
    const auto* src = reinterpret_cast<const unsigned char*>(in);
    const long avail = *pLen;
    long i = 0;
    long col = 0;
    while (i < avail) {
        const uint32_t code = kQpCode[src[i++]];
        std::memcpy(out + col, &code, sizeof code);
        const long width = static_cast<long>(code >> 24);
        col += width;
        if (col < kQpLineChars) {
            continue;
        }
        // A full line that a CR LF follows ends there (a hard line break), unless
        // it would end in a blank, which decoders strip from a line's end.
        const bool blankLast = width == 1 && IsBlank(src[i - 1]);
        if (col == kQpLineChars && !blankLast && CrLfAt(src, i, avail)) {
            i += 2;
        } else if (width == 1) {
            --i;  // the last character starts the next line; "=" takes its place
            out[col - 1] = '=';
        } else {
            --i;  // the escape starts the next line; its "=" is this line's soft break
            col -= 2;
        }
        break;
    }
    // A line that the input ends keeps no blank at its end: the blank is written
    // "=20" or "=09", or, where that would fill the line (a full line without a
    // soft break is a hard break), starts the next line after a soft break.
    if (col > 0 && IsBlank(static_cast<unsigned char>(out[col - 1]))) {
        if (col + 2 < kQpLineChars) {
            const bool tab = out[col - 1] == '\t';
            out[col - 1] = '=';
            out[col] = tab ? '0' : '2';
            out[col + 1] = tab ? '9' : '0';
            col += 2;
        } else {
            --i;
            out[col - 1] = '=';
        }
    }
    out[col] = '\0';
    *pLen = i;
    return col;
}

CString EncodeHeader(const char* lpin, const char* pTag, HankakuKanaConversionValues option,
                     std::span<char> workBuf) {
    if (lpin == nullptr || *lpin == '\0') {
        return {};
    }
    const char* text = lpin;
    std::vector<char> widened;
    if (option == tkKanaConv) {
        // Widening at most doubles the text, so the work area is sized to it.
        const size_t need = 2 * std::strlen(lpin) + 1;
        char* work = nullptr;
        if (workBuf.size() >= need && !Overlaps(workBuf, lpin, need / 2 + 1)) {
            std::memset(workBuf.data(), 0, workBuf.size());
            work = workBuf.data();
        } else {
            widened.assign(need, '\0');
            work = widened.data();
        }
        CUtil::ConvHankakuToZenkaku(lpin, work);
        text = work;
    }

    HeaderFolder folder(pTag == nullptr ? 0 : std::strlen(pTag));
    AddUnstructuredText(folder, text, option);
    const std::string& out = folder.Text();
    return {out.data(), static_cast<int>(out.size())};
}

}  // namespace Korvel
