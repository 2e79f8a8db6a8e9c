// RFC 2047 encoded-word decoding of header values into Shift-JIS: CUtil::DecodeHeader
// (both forms), DecodeHeader4Imap and DecodeFileName.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/ReceivedText.h"

namespace Korvel {

namespace {

/// Encoded texts up to this length are decoded in stack buffers; longer ones
/// (never produced by conforming senders) in a heap buffer of their size.
constexpr size_t kWordTextLimit = 1023;

/// How a word's decoded bytes become engine text: converted from ISO-2022-JP, from
/// UTF-8 or EUC-JP (iconv), taken as they are (US-ASCII, Shift_JIS, CP932), or not
/// decoded at all.
enum class Charset { kIso2022Jp, kEngine, kIconv, kOther };

Charset ClassifyCharset(std::string_view name) {
    // RFC 2231 section 5: "charset*language" names the charset before the "*".
    name = name.substr(0, name.find('*'));
    if (HeaderFields::EqualsNoCase(name, "US-ASCII")) {
        return Charset::kEngine;
    }
    switch (ClassifyReceivedCharset(name)) {
        case ReceivedCharset::kIso2022Jp:
            return Charset::kIso2022Jp;
        case ReceivedCharset::kUtf8:
        case ReceivedCharset::kEucJp:
            return Charset::kIconv;
        case ReceivedCharset::kEngine:
            return Charset::kEngine;
        case ReceivedCharset::kOther:
            break;
    }
    return Charset::kOther;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

/// One recognised word: where its pieces are in the input.
struct Word {
    std::string_view charset;
    char encoding = 0;
    std::string_view text;
    /// Where the input goes on after the word ("?=" taken), or npos when the
    /// text ran to the end without its "?=" (IMAP form).
    size_t next = std::string_view::npos;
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
    if (quoted) {
        // RFC 2047 section 4.2: "_" stands for the blank (0x20) in a Q word.
        std::replace(text, text + n, '_', ' ');
    }
    const long decodedLength =
        quoted ? CUtil::DecodeQuotedPrintable(text, decoded) : CUtil::DecodeBase64(text, decoded);
    const std::string_view bytes(decoded, static_cast<size_t>(decodedLength));
    if (charset == Charset::kEngine) {
        return bytes.copy(out, bytes.size());
    }
    if (charset == Charset::kIso2022Jp) {
        decoded[decodedLength] = '\0';
        return static_cast<size_t>(CUtil::lConvJIStoSJIS(decoded, out));
    }
    // UTF-8 and EUC-JP never grow into CP932.
    std::string converted;
    CUtil::ConvertReceivedText(word.charset.substr(0, word.charset.find('*')), bytes, converted);
    return converted.copy(out, converted.size());
}

/// Recognises a word "=?charset?E?text?=" at position p of `in`. `imap`: a
/// missing closing "?=" lets the text run to the end.
bool ReadWord(std::string_view in, size_t p, bool imap, Word& word) {
    if (in.compare(p, 2, "=?") != 0) {
        return false;
    }
    const size_t charsetStart = p + 2;
    const size_t charsetEnd = in.find('?', charsetStart);
    if (charsetEnd == std::string_view::npos || charsetEnd == charsetStart) {
        return false;
    }
    // The encoding letter and the "?" after it must both lie inside the text.
    if (charsetEnd + 2 >= in.size() || in[charsetEnd + 2] != '?') {
        return false;
    }
    word.charset = in.substr(charsetStart, charsetEnd - charsetStart);
    if (std::any_of(word.charset.begin(), word.charset.end(), IsBlank)) {
        return false;
    }
    word.encoding = in[charsetEnd + 1];
    const size_t textStart = charsetEnd + 3;
    const size_t close = in.find("?=", textStart);
    if (close == std::string_view::npos) {
        if (!imap) {
            return false;
        }
        word.text = in.substr(textStart);
        word.next = std::string_view::npos;
        return true;
    }
    word.text = in.substr(textStart, close - textStart);
    if (std::any_of(word.text.begin(), word.text.end(), IsBlank)) {
        return false;  // an encoded word holds no white space (RFC 2047 section 5)
    }
    word.next = close + 2;
    return true;
}

/// Copies the ordinary text [from, to) of `in`: converted from UTF-8 when the
/// header text is raw UTF-8 (RFC 6532), else as it is.
size_t WriteText(std::string_view in, size_t from, size_t to, bool rawUtf8, char* out) {
    const std::string_view text = in.substr(from, to - from);
    if (!rawUtf8) {
        return text.copy(out, text.size());
    }
    const std::string engine = HeaderFields::RawTextToEngine(text);
    return engine.copy(out, engine.size());
}

/// RFC 2047 section 6.2: white space between two adjacent encoded words is
/// dropped; white space between a word and ordinary text, and all other text,
/// stays as it is.
char* DecodeWords(const char* in, char* out, bool imap) {
    if (in == nullptr) {
        *out = '\0';
        return out;
    }
    const std::string_view text(in);
    const bool rawUtf8 = HeaderFields::IsEightBitUtf8(text);
    const size_t n = text.size();
    size_t o = 0;
    size_t p = 0;
    size_t textStart = 0;    // start of the ordinary text not written yet
    bool afterWord = false;  // the text since textStart follows a word
    bool blanksOnly = true;  // ... and is white space only
    while (p < n) {
        Word word;
        if (!ReadWord(text, p, imap, word)) {
            blanksOnly = blanksOnly && IsBlank(in[p]);
            ++p;
            continue;
        }
        if (!(afterWord && blanksOnly)) {
            o += WriteText(text, textStart, p, rawUtf8, out + o);
        }
        o += WriteWord(word, out + o);
        if (word.next == std::string_view::npos) {
            textStart = n;
            break;
        }
        p = word.next;
        textStart = p;
        afterWord = true;
        blanksOnly = true;
    }
    o += WriteText(text, textStart, n, rawUtf8, out + o);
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
        const std::string engine = HeaderFields::RawTextToEngine(in);
        std::memmove(out, engine.c_str(), engine.size() + 1);
    }
}

}  // namespace Korvel
