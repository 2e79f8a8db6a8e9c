// RFC 2047 encoded-word decoding of header values into engine text (UTF-8):
// CUtil::DecodeHeaderText (with its IMAP form), DecodeHeader and DecodeFileNameText.
#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <memory>
#include <string_view>

#include "codec/CUtil.h"
#include "codec/Unicode.h"

namespace Korvel {

namespace {

/// Encoded texts up to this length are decoded in stack buffers; longer ones
/// (never produced by conforming senders) in a heap buffer of their size.
constexpr size_t kWordTextLimit = 1023;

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

/// Decodes the encoded text of `word` ("Q", either case, as quoted-printable
/// with "_" a blank; any other letter as Base64) and appends its bytes to `out`.
void DecodeWordBytes(const Word& word, std::string& out) {
    const size_t n = word.text.size();
    std::array<char, kWordTextLimit + 1> textBuf;
    std::array<char, kWordTextLimit + 4> decodedBuf;
    std::unique_ptr<char[]> heap;
    char* text = textBuf.data();
    char* decoded = decodedBuf.data();
    if (n > kWordTextLimit) {
        heap = std::make_unique<char[]>(2 * n + 5);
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
    out.append(decoded, static_cast<size_t>(decodedLength));
}

/// The bytes of a run of adjacent words in one charset, read together: senders
/// split a character between two words, and readers join them (as Python's
/// email package does) before the bytes are read in their charset.
class WordRun {
  public:
    /// Adds `word`; false (nothing added) when its charset is one nobody knows.
    bool Add(const Word& word, std::string& out) {
        const std::string_view charset = word.charset.substr(0, word.charset.find('*'));
        if (!Unicode::IsKnownCharset(charset)) {
            Flush(out);
            return false;
        }
        if (!SameCharset(charset)) {
            Flush(out);
            m_charset.assign(charset);
        }
        DecodeWordBytes(word, m_bytes);
        return true;
    }

    /// Appends the run's text and ends the run.
    void Flush(std::string& out) {
        if (!m_charset.empty()) {
            out += Unicode::FromCharset(m_charset, m_bytes);
        }
        m_charset.clear();
        m_bytes.clear();
    }

  private:
    bool SameCharset(std::string_view charset) const {
        return !m_charset.empty() && m_charset.size() == charset.size() &&
               std::equal(charset.begin(), charset.end(), m_charset.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) ==
                          std::tolower(static_cast<unsigned char>(b));
               });
    }

    std::string m_charset;
    std::string m_bytes;
};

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

/// Appends the ordinary text [from, to) of `in`: as it stands when the whole
/// value is UTF-8 (raw UTF-8 headers, RFC 6532), else read as CP932.
void WriteText(std::string_view in, size_t from, size_t to, bool utf8, std::string& out) {
    const std::string_view text = in.substr(from, to - from);
    if (utf8) {
        out.append(text);
    } else {
        out += Unicode::FromCharset("", text);
    }
}

/// RFC 2047 section 6.2: white space between two adjacent encoded words is
/// dropped; white space between a word and ordinary text, and all other text,
/// stays as it is.
std::string DecodeWords(std::string_view text, bool imap) {
    std::string out;
    out.reserve(text.size());
    const bool utf8 = Unicode::IsValid(text);
    const size_t n = text.size();
    WordRun run;
    size_t p = 0;
    size_t textStart = 0;    // start of the ordinary text not written yet
    bool afterWord = false;  // the text since textStart follows a word
    bool blanksOnly = true;  // ... and is white space only
    while (p < n) {
        Word word;
        if (!ReadWord(text, p, imap, word)) {
            blanksOnly = blanksOnly && IsBlank(text[p]);
            ++p;
            continue;
        }
        if (!(afterWord && blanksOnly)) {
            run.Flush(out);
            WriteText(text, textStart, p, utf8, out);
        }
        if (!run.Add(word, out)) {
            // A charset nobody knows: the encoded text stays, read as ordinary text.
            const size_t at = static_cast<size_t>(word.text.data() - text.data());
            WriteText(text, at, at + word.text.size(), utf8, out);
        }
        if (word.next == std::string_view::npos) {
            textStart = n;
            break;
        }
        p = word.next;
        textStart = p;
        afterWord = true;
        blanksOnly = true;
    }
    run.Flush(out);
    WriteText(text, textStart, n, utf8, out);
    return out;
}

}  // namespace

std::string CUtil::DecodeHeaderText(std::string_view in, bool imap) {
    return DecodeWords(in, imap);
}

void CUtil::DecodeHeader(const char* in, CString& out) {
    if (in == nullptr || *in == '\0') {
        out.Empty();
        return;
    }
    const std::string decoded = DecodeWords(in, false);
    out = CString(decoded.data(), static_cast<int>(decoded.size()));
}

std::string CUtil::DecodeFileNameText(std::string_view in) {
    if (in.find('\x1B') != std::string_view::npos) {
        return Unicode::FromCharset("ISO-2022-JP", in);
    }
    if (in.find("=?") != std::string_view::npos) {
        return DecodeWords(in, false);
    }
    return Unicode::FromCharset("", in);
}

}  // namespace Korvel
