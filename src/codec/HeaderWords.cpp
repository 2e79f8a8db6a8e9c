// Encoded words and header folding (see HeaderWords.h).
#include "codec/HeaderWords.h"

#include <algorithm>
#include <array>
#include <vector>

#include "codec/CUtil.h"
#include "codec/SjisChecks.h"
#include "codec/SmtpEncoders.h"
#include "codec/Unicode.h"

namespace Korvel {

namespace {

/// "=?", "?B?" and "?=" around the label and the Base64 text.
constexpr size_t kWordFrameWithoutLabel = 7;
/// Most ISO-2022-JP bytes one word holds: 42 bytes are 56 Base64 characters,
/// which with the frame of "ISO-2022-JP" fill 74 of the 75 columns.
constexpr size_t kMaxWordBytes = 42;
/// Most UTF-8 bytes one word holds: 45 bytes are 60 Base64 characters, which with
/// the frame of "UTF-8" fill 72 of the 75 columns.
constexpr size_t kMaxUtf8WordBytes = 45;
constexpr std::string_view kUtf8Label = "UTF-8";

/// How the text of one kind of encoded word is walked and put on the wire.
struct WordForm {
    /// Bytes of the character at an index of the text.
    size_t (*characterLength)(std::string_view text, size_t at);
    /// The bytes the Base64 of the word encodes.
    std::string (*wireBytes)(std::string_view text, HankakuKanaConversionValues option);
    /// True when a token must go into a word.
    bool (*needsWord)(std::string_view token);
    size_t maxBytes;
    /// True when a word that is not the last of its run must end unpadded (a
    /// multiple of 3 bytes), moving to a fresh line when the room left on this one
    /// holds no such prefix: readers that join a run's Base64 before decoding
    /// (GMime) stop at padding. Only where no fresh line helps does a word end
    /// padded. (The ISO-2022-JP words keep the placement mail has always had.)
    bool unpaddedRuns;
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

/// Bytes of the character at `at`: 2 for a lead byte with a byte after it.
size_t CharacterLength(std::string_view text, size_t at) {
    return IsKanji_SJIS(text[at]) != 0 && at + 1 < text.size() && text[at + 1] != '\0' ? 2 : 1;
}

size_t Utf8CharacterLength(std::string_view text, size_t at) {
    const size_t length = Unicode::SequenceLength(static_cast<unsigned char>(text[at]));
    return std::min(length, text.size() - at);
}

std::string Utf8Bytes(std::string_view text, HankakuKanaConversionValues /*option*/) {
    return std::string(text);
}

bool HoldsNonAscii(std::string_view text) {
    return !Unicode::IsAscii(text);
}

constexpr WordForm kJisWords{CharacterLength, ToJis, HoldsDoubleByteCharacter, kMaxWordBytes,
                             false};
constexpr WordForm kUtf8Words{Utf8CharacterLength, Utf8Bytes, HoldsNonAscii, kMaxUtf8WordBytes,
                              true};

/// The longest prefix of `text` (whole characters) whose wire form fits
/// `maxBytes`. Unless the whole text fits, a prefix whose form is a multiple of
/// 3 bytes is preferred, so that its word needs no Base64 padding.
size_t WordPrefix(const WordForm& form, std::string_view text, size_t maxBytes,
                  HankakuKanaConversionValues option, bool unpaddedOnly = false) {
    size_t best = 0;
    size_t bestWhole = 0;
    for (size_t at = 0; at < text.size();) {
        const size_t next = at + form.characterLength(text, at);
        const size_t bytes = form.wireBytes(text.substr(0, next), option).size();
        if (bytes > maxBytes) {
            break;
        }
        best = next;
        if (bytes % 3 == 0) {
            bestWhole = next;
        }
        at = next;
    }
    if (best == text.size()) {
        return best;
    }
    if (bestWhole == 0) {
        return unpaddedOnly ? 0 : best;
    }
    return bestWhole;
}

std::string MakeWord(const WordForm& form, std::string_view text,
                     HankakuKanaConversionValues option, std::string_view label) {
    std::string jis = form.wireBytes(text, option);
    std::array<char, kEncodeBase64OutBytes> base64{};
    long length = static_cast<long>(jis.size());
    const long written = EncodeBase64(jis.data(), base64.data(), &length);
    std::string word = "=?";
    word.append(label).append("?B?");
    word.append(base64.data(), static_cast<size_t>(written));
    word += "?=";
    return word;
}

/// A blank-separated token of unstructured text and the blanks before it.
struct Token {
    std::string_view gap;
    std::string_view text;
    bool encoded = false;
};

std::vector<Token> Tokens(const WordForm& form, std::string_view text) {
    std::vector<Token> tokens;
    size_t at = 0;
    while (at < text.size()) {
        const size_t gapStart = at;
        while (at < text.size() && IsBlank(text[at])) {
            ++at;
        }
        const size_t start = at;
        while (at < text.size() && !IsBlank(text[at])) {
            at += form.characterLength(text, at);
        }
        at = std::min(at, text.size());
        const std::string_view token = text.substr(start, at - start);
        tokens.push_back({text.substr(gapStart, start - gapStart), token, form.needsWord(token)});
    }
    return tokens;
}

}  // namespace

bool HoldsDoubleByteCharacter(std::string_view text) {
    for (size_t at = 0; at < text.size(); at += CharacterLength(text, at)) {
        if (CharacterLength(text, at) == 2) {
            return true;
        }
    }
    return false;
}

std::string ToJis(std::string_view text, HankakuKanaConversionValues option) {
    const std::string source(text);
    // Each byte gives at most 8 (a kana widened and switched in and out).
    std::string jis(source.size() * 8 + 8, '\0');
    long consumed = 0;
    const long written = CUtil::iConvSJIStoJIS(source.c_str(), jis.data(), &consumed,
                                               static_cast<long>(jis.size() - 1), option);
    jis.resize(static_cast<size_t>(std::max(written, 0L)));
    return jis;
}

void HeaderFolder::Put(std::string_view gap, std::string_view text, std::string_view foldGap,
                       bool word) {
    const size_t limit = word || m_lineHasWord ? kWordLineLimit : kTextLineLimit;
    const std::string_view opening = gap.empty() ? foldGap : gap;
    // A word may also leave the first line to its field name when that leaves it
    // no room; other text stays where a line starts.
    const bool movable = !m_lineEmpty || (word && m_firstLine && m_column > 0);
    if (movable && !opening.empty() && m_column + gap.size() + text.size() > limit) {
        m_firstLine = false;
        m_out += '\0';
        m_out.append(opening);
        m_column = opening.size();
        m_lineHasWord = false;
    } else {
        m_out.append(gap);
        m_column += gap.size();
    }
    m_out.append(text);
    m_column += text.size();
    m_lineEmpty = false;
    m_lineHasWord = m_lineHasWord || word;
}

void HeaderFolder::AddText(std::string_view gap, std::string_view text, std::string_view foldGap) {
    Put(gap, text, foldGap, false);
}

void HeaderFolder::AddWord(std::string_view gap, std::string_view word) {
    Put(gap, word, " ", true);
}

size_t HeaderFolder::WordRoomHere(size_t gapLength) const {
    const size_t used = m_column + gapLength;
    return used >= kWordLineLimit ? 0 : std::min(kWordLimit, kWordLineLimit - used);
}

namespace {

void AddWords(const WordForm& form, HeaderFolder& folder, std::string_view gap,
              std::string_view text, HankakuKanaConversionValues option, std::string_view label) {
    const size_t frame = kWordFrameWithoutLabel + label.size();
    std::string_view rest = text;
    // A word never touches the text before it.
    std::string_view before = gap.empty() && !folder.LineEmpty() ? " " : gap;
    while (!rest.empty()) {
        // Room on this line first, else on a fresh line.
        size_t room = folder.WordRoomHere(before.size());
        size_t take = 0;
        for (int attempt = 0; attempt < 3 && take == 0; ++attempt) {
            // Attempts: this line, a fresh line, and (for a form whose runs end
            // unpadded) a fresh line again, padding allowed.
            const bool unpaddedOnly = form.unpaddedRuns && attempt < 2;
            if (attempt == 2 && !form.unpaddedRuns) {
                break;
            }
            const size_t base64 = room > frame ? (room - frame) / 4 * 4 : 0;
            take = WordPrefix(form, rest, std::min(form.maxBytes, base64 / 4 * 3), option,
                              unpaddedOnly);
            room = HeaderFolder::WordRoomOnNewLine();
        }
        take = std::max<size_t>(take, form.characterLength(rest, 0));
        folder.AddWord(before, MakeWord(form, rest.substr(0, take), option, label));
        rest.remove_prefix(std::min(take, rest.size()));
        before = " ";
    }
}

void AddUnstructured(const WordForm& form, HeaderFolder& folder, std::string_view text,
                     HankakuKanaConversionValues option, std::string_view label) {
    const std::vector<Token> tokens = Tokens(form, text);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        if (!token.encoded) {
            folder.AddText(token.gap, token.text);
            continue;
        }
        // A run of encoded tokens is one encoded text, its inner blanks included.
        size_t last = i;
        while (last + 1 < tokens.size() && tokens[last + 1].encoded) {
            ++last;
        }
        // Blanks before the run beyond the first go into the first word, so that a
        // long gap never pushes a word past its line.
        const size_t inside = token.gap.empty() ? 0 : token.gap.size() - 1;
        const char* start = token.text.data() - inside;
        const char* end = tokens[last].text.data() + tokens[last].text.size();
        AddWords(form, folder, token.gap.substr(0, 1),
                 std::string_view(start, static_cast<size_t>(end - start)), option, label);
        i = last;
    }
}

}  // namespace

void AddEncodedWords(HeaderFolder& folder, std::string_view gap, std::string_view text,
                     HankakuKanaConversionValues option, std::string_view label) {
    AddWords(kJisWords, folder, gap, text, option, label);
}

void AddUtf8Words(HeaderFolder& folder, std::string_view gap, std::string_view text) {
    AddWords(kUtf8Words, folder, gap, text, tkKanaConv, kUtf8Label);
}

void AddUnstructuredText(HeaderFolder& folder, std::string_view text,
                         HankakuKanaConversionValues option) {
    AddUnstructured(kJisWords, folder, text, option, "ISO-2022-JP");
}

void AddUnstructuredUtf8Text(HeaderFolder& folder, std::string_view text) {
    AddUnstructured(kUtf8Words, folder, text, tkKanaConv, kUtf8Label);
}

}  // namespace Korvel
