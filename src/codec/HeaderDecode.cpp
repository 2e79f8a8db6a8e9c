// RFC 2047 encoded-word decoding of header values into Shift-JIS: CUtil::DecodeHeader
// (both forms), DecodeHeader4Imap and DecodeFileName.
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "codec/CUtil.h"
#include "codec/ReceivedText.h"

namespace Korvel {

namespace {

/// Encoded texts up to this length are decoded in stack buffers; longer ones
/// (never produced by conforming senders) in a heap buffer of their size.
constexpr size_t kWordTextLimit = 1023;

/// No word is recognised in the last this many characters of the text.
constexpr size_t kWordTail = 16;

/// How a word's decoded bytes become engine text: converted from ISO-2022-JP, from
/// UTF-8 or EUC-JP (iconv), taken as they are (US-ASCII drops the space before the
/// word, Shift_JIS and CP932 keep it as Japanese text does), or not decoded at all.
enum class Charset { kIso2022Jp, kUsAscii, kShiftJis, kIconv, kOther };

bool EqualsUpper(std::string_view text, std::string_view upper) {
    if (text.size() != upper.size()) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        if (u != upper[i]) {
            return false;
        }
    }
    return true;
}

Charset ClassifyCharset(std::string_view name) {
    if (EqualsUpper(name, "US-ASCII")) {
        return Charset::kUsAscii;
    }
    switch (ClassifyReceivedCharset(name)) {
        case ReceivedCharset::kIso2022Jp:
            return Charset::kIso2022Jp;
        case ReceivedCharset::kUtf8:
        case ReceivedCharset::kEucJp:
            return Charset::kIconv;
        case ReceivedCharset::kEngine:
            return Charset::kShiftJis;
        case ReceivedCharset::kOther:
            break;
    }
    return Charset::kOther;
}

/// One recognised word: where its pieces are in the input.
struct Word {
    bool leadingSpace = false;
    std::string_view charset;
    char encoding = 0;
    std::string_view text;
    /// Position of the closing "?", or npos when the text runs to the end (IMAP form).
    size_t close = std::string_view::npos;
};

/// Decodes the encoded text of `word` into `out` as the charset asks and returns the
/// bytes written. Never writes more than the word occupies in the input.
size_t WriteWord(const Word& word, char* out) {
    const Charset charset = ClassifyCharset(word.charset);
    if (charset == Charset::kOther) {
        std::memcpy(out, word.text.data(), word.text.size());
        return word.text.size();
    }
    const size_t n = word.text.size();
    std::array<char, kWordTextLimit + 1> textBuf;
    std::array<char, kWordTextLimit + 4> decodedBuf;
    std::unique_ptr<char[]> heap;
    char* text = textBuf.data();
    char* decoded = decodedBuf.data();
    if (n > kWordTextLimit) {
        heap.reset(new (std::nothrow) char[2 * n + 5]);
        if (!heap) {
            std::memcpy(out, word.text.data(), n);
            return n;
        }
        text = heap.get();
        decoded = heap.get() + n + 1;
    }
    std::memcpy(text, word.text.data(), n);
    text[n] = '\0';
    const bool quoted = word.encoding == 'Q' || word.encoding == 'q';
    const long decodedLength =
        quoted ? CUtil::DecodeQuotedPrintable(text, decoded) : CUtil::DecodeBase64(text, decoded);
    if (charset == Charset::kUsAscii) {
        std::memcpy(out, decoded, static_cast<size_t>(decodedLength));
        return static_cast<size_t>(decodedLength);
    }
    size_t written = 0;
    if (word.leadingSpace) {
        out[written++] = ' ';
    }
    if (charset == Charset::kIso2022Jp) {
        decoded[decodedLength] = '\0';
        return written + static_cast<size_t>(CUtil::lConvJIStoSJIS(decoded, out + written));
    }
    // Shift_JIS is engine text already; UTF-8 and EUC-JP never grow into CP932.
    std::string converted;
    const std::string_view bytes(decoded, static_cast<size_t>(decodedLength));
    if (charset == Charset::kShiftJis) {
        converted.assign(bytes);
    } else {
        CUtil::ConvertReceivedText(word.charset, bytes, converted);
    }
    return written + converted.copy(out + written, converted.size());
}

/// Recognises a word at position p of `in` (length n). `imap`: a missing closing
/// "?" lets the text run to the end.
bool ReadWord(std::string_view in, size_t p, bool imap, Word& word) {
    const size_t n = in.size();
    size_t q = p;
    if (in[p] == ' ' && in[p + 1] == '=' && in[p + 2] == '?') {
        word.leadingSpace = true;
        q = p + 1;
    } else if (in[p] == '=' && in[p + 1] == '?') {
        word.leadingSpace = false;
    } else {
        return false;
    }
    const size_t charsetStart = q + 2;
    const size_t charsetEnd = in.find('?', charsetStart);
    if (charsetEnd == std::string_view::npos) {
        return false;
    }
    // The encoding letter and the "?" after it must both lie inside the text.
    if (charsetEnd + 2 >= n || in[charsetEnd + 2] != '?') {
        return false;
    }
    word.charset = in.substr(charsetStart, charsetEnd - charsetStart);
    word.encoding = in[charsetEnd + 1];
    const size_t textStart = charsetEnd + 3;
    word.close = in.find('?', textStart);
    if (word.close == std::string_view::npos) {
        if (!imap) {
            return false;
        }
        word.text = in.substr(textStart);
        return true;
    }
    word.text = in.substr(textStart, word.close - textStart);
    return true;
}

char* DecodeWords(const char* in, char* out, bool imap) {
    if (in == nullptr) {
        *out = '\0';
        return out;
    }
    const std::string_view text(in);
    const size_t n = text.size();
    size_t o = 0;
    size_t p = 0;
    while (p < n) {
        Word word;
        if (n <= kWordTail || p >= n - kWordTail || !ReadWord(text, p, imap, word)) {
            out[o++] = in[p++];
            continue;
        }
        o += WriteWord(word, out + o);
        if (word.close == std::string_view::npos) {
            break;
        }
        // Go on after the closing "?" and the "=" taken to follow it; the text may
        // end right after the "?".
        p = word.close + 2 < n ? word.close + 2 : n;
        if (p < n && in[p] == ' ') {
            const size_t next = imap ? text.find("=?", p + 1) : std::string_view::npos;
            p = next != std::string_view::npos ? next : p + 1;
        }
    }
    out[o] = '\0';
    return out;
}

}  // namespace

char* CUtil::DecodeHeader(const char* in, char* out) {
    return DecodeWords(in, out, false);
}

char* CUtil::DecodeHeader4Imap(const char* in, char* out) {
    return DecodeWords(in, out, true);
}

void CUtil::DecodeHeader(const char* in, CString& out) {
    if (in == nullptr || *in == '\0') {
        out.Empty();
        return;
    }
    const size_t n = std::strlen(in);
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[2 * n]());
    if (!buffer) {
        return;
    }
    out = DecodeWords(in, buffer.get(), false);
}

void CUtil::DecodeFileName(const char* in, char* out) {
    if (in == nullptr) {
        *out = '\0';
        return;
    }
    if (std::strchr(in, 0x1B) != nullptr) {
        lConvJIStoSJIS(in, out);
    } else if (std::strstr(in, "=?") != nullptr) {
        DecodeWords(in, out, false);
    } else {
        std::memmove(out, in, std::strlen(in) + 1);
    }
}

}  // namespace Korvel
