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

/// Columns of every header line; the first line loses the tag's length.
constexpr int kHeaderWidth = 75;
/// "=?ISO-2022-JP?B?" and "?=": the frame of a word, 18 columns.
constexpr std::string_view kWordStart = "=?ISO-2022-JP?B?";
constexpr std::string_view kWordEnd = "?=";
constexpr long kWordFrame = static_cast<long>(kWordStart.size() + kWordEnd.size());
/// A word needs at least one character: 12 Base64 characters and the frame.
constexpr long kShortestWord = 30;
/// ESC $ B and ESC ( B around a run of double-byte characters.
constexpr long kJisSwitchBytes = 6;
/// Limit of the ISO-2022-JP text of one word, and the most run bytes a line of
/// 75 columns can take (18 characters: 42 JIS bytes, 56 Base64 characters).
constexpr long kJisLimit = 100;
constexpr size_t kMaxRunBytes = 40;

/// Whether the n bytes at text lie partly inside area (the work area must not
/// be the text it widens).
bool Overlaps(std::span<char> area, const char* text, size_t n) {
    const std::less<const char*> before;
    return before(text, area.data() + area.size()) && before(area.data(), text + n);
}

bool IsTrailByte(unsigned char c) {
    return c >= 0x40 && c <= 0xFC;
}

/// The bytes of the double-byte run at text (a lead byte and a non-zero byte
/// after it), as long as its word still fits the line at column col.
size_t CollectRun(const unsigned char* text, long col, long width) {
    size_t run = 2;
    if (!IsTrailByte(text[1])) {
        return run;  // only the first character of a word may be malformed
    }
    while (run + 2 <= kMaxRunBytes && IsKanji_SJIS(static_cast<char>(text[run])) != 0 &&
           IsTrailByte(text[run + 1])) {
        const long wordColumns =
            GetBase64Length(static_cast<long>(run) + 2 + kJisSwitchBytes) + kWordFrame;
        if (col + wordColumns > width) {
            break;
        }
        run += 2;
    }
    return run;
}

/// Appends the word for the run bytes at text; returns the columns it takes.
long AppendWord(const char* text, size_t run, HankakuKanaConversionValues option,
                std::string& out) {
    std::array<char, kMaxRunBytes + 1> source{};
    std::memcpy(source.data(), text, run);
    std::array<char, kJisLimit + 1> jis{};
    long consumed = 0;
    long jisLen = CUtil::iConvSJIStoJIS(source.data(), jis.data(), &consumed, kJisLimit, option);
    std::array<char, kEncodeBase64OutBytes> base64{};
    const long base64Len = EncodeBase64(jis.data(), base64.data(), &jisLen);
    out += kWordStart;
    out.append(base64.data(), static_cast<size_t>(base64Len));
    out += kWordEnd;
    return base64Len + kWordFrame;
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

    const long tagLen = pTag == nullptr ? 0 : static_cast<long>(std::strlen(pTag));
    long width = kHeaderWidth - tagLen;
    long col = 0;
    bool lineHasWord = false;
    std::string out;
    out.reserve(std::strlen(text) * 3 + 16);
    const auto fold = [&] {
        out += '\0';
        out += ' ';
        width = kHeaderWidth;
        col = 1;
        lineHasWord = false;
    };

    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p != '\0') {
        if (IsKanji_SJIS(static_cast<char>(*p)) != 0 && p[1] != '\0') {
            if (lineHasWord || width - col < kShortestWord) {
                fold();
                continue;
            }
            const size_t run = CollectRun(p, col, width);
            col += AppendWord(reinterpret_cast<const char*>(p), run, option, out);
            lineHasWord = true;
            p += run;
            continue;
        }
        if (col + 1 > width) {
            fold();
            continue;
        }
        out += static_cast<char>(*p++);
        ++col;
    }
    return {out.data(), static_cast<int>(out.size())};
}

}  // namespace Korvel
