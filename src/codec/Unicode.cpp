// The one text converter: UTF-8 structure, the CP932 tables of the Japanese path,
// any charset into UTF-8, and display columns.
#include "codec/Unicode.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <utility>
#include <vector>

#include "codec/JapaneseTables.h"
#include "codec/UnicodeTables.h"
#include "platform/CodePage.h"
#include "platform/MultiByte.h"

namespace Korvel::Unicode {

namespace {

using Byte = unsigned char;

constexpr char32_t kReplacementCharacter = 0xFFFD;

bool IsContinuation(Byte b) {
    return (b & 0xC0) == 0x80;
}

/// Bytes of the well-formed sequence at `pos`, or 0 when none starts there.
size_t WellFormedLength(std::string_view text, size_t pos) {
    return Platform::WellFormedUtf8Length(text, pos);
}

/// True when `head` (shorter than its sequence) can begin a well-formed sequence.
bool IsWellFormedStart(std::string_view head) {
    const auto b = static_cast<Byte>(head[0]);
    if (head.size() >= 2 && !Platform::IsUtf8SecondByte(b, static_cast<Byte>(head[1]))) {
        return false;
    }
    for (size_t i = 2; i < head.size(); ++i) {
        if (!IsContinuation(static_cast<Byte>(head[i]))) {
            return false;
        }
    }
    return SequenceLength(b) > head.size();
}

/// Bytes that one U+FFFD stands for at `pos`, where no well-formed sequence
/// starts: the longest start of a sequence that is well-formed so far (its
/// "maximal subpart", Unicode section 3.9, as Python and iconv replace), else 1.
size_t MalformedLength(std::string_view text, size_t pos) {
    const size_t length = SequenceLength(static_cast<Byte>(text[pos]));
    size_t k = 1;
    while (k < length && pos + k < text.size() && IsWellFormedStart(text.substr(pos, k + 1))) {
        ++k;
    }
    return k;
}

/// Writes the UTF-8 of `cp` (a scalar value) at `o`; returns the end.
char* EncodeUtf8(char32_t cp, char* o) {
    if (cp < 0x80) {
        *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
        *o++ = static_cast<char>(0xC0 | (cp >> 6));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        *o++ = static_cast<char>(0xE0 | (cp >> 12));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        *o++ = static_cast<char>(0xF0 | (cp >> 18));
        *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
    return o;
}

char32_t DecodeSequence(std::string_view text, size_t pos, size_t length) {
    const auto b = static_cast<Byte>(text[pos]);
    if (length == 1) {
        return b;
    }
    char32_t cp = b & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        cp = (cp << 6) | (static_cast<Byte>(text[pos + i]) & 0x3F);
    }
    return cp;
}

// ---- CP932 ------------------------------------------------------------------

/// The six JIS X 0208 characters whose CP932 (Windows) mapping differs from the
/// standard one that ISO-2022-JP and Shift_JIS readers use: {standard, Windows}.
constexpr std::array<std::pair<char32_t, char32_t>, 6> kWindowsForms{{
    {0x301C, 0xFF5E},  // WAVE DASH / FULLWIDTH TILDE
    {0x2016, 0x2225},  // DOUBLE VERTICAL LINE / PARALLEL TO
    {0x2212, 0xFF0D},  // MINUS SIGN / FULLWIDTH HYPHEN-MINUS
    {0x00A2, 0xFFE0},  // CENT SIGN
    {0x00A3, 0xFFE1},  // POUND SIGN
    {0x00AC, 0xFFE2},  // NOT SIGN
}};

char32_t StandardForm(char32_t cp) {
    for (const auto& [standard, windows] : kWindowsForms) {
        if (cp == windows) {
            return standard;
        }
    }
    return cp;
}

bool IsCp932Trail(Byte b) {
    return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

/// CP932 both ways, taken once from the system's CP932 conversion: every code
/// it defines, and for every character the code it chooses, kept only where the
/// code reads back as the same character (so no "best fit" substitute is ever
/// sent in a character's place).
class Cp932Tables {
  public:
    static const Cp932Tables& Get() {
        static const Cp932Tables tables;
        return tables;
    }

    /// The character of a code (a byte, or lead << 8 | trail); 0 when undefined
    /// (code 0 is U+0000).
    char32_t Decode(uint16_t code) const { return (*m_decode)[code]; }
    /// The code of a BMP character, 0 when CP932 has none (U+0000 is code 0).
    uint16_t Encode(char32_t cp) const { return cp < 0x10000 ? (*m_encode)[cp] : 0; }
    /// The UTF-8 of each code's character, indexed by code: its bytes in order from
    /// the lowest byte of the value and their count in the highest; 0 when the code
    /// is undefined. (An array, for a loop to keep in a register: writes through a
    /// char pointer would otherwise make it load the table's address again for
    /// every character.)
    const uint32_t* Utf8Table() const { return m_utf8->data(); }

  private:
    Cp932Tables()
        : m_decode(std::make_unique<std::array<char32_t, 0x10000>>()),
          m_encode(std::make_unique<std::array<uint16_t, 0x10000>>()),
          m_utf8(std::make_unique<std::array<uint32_t, 0x10000>>()) {
        for (unsigned b = 0; b < 0x80; ++b) {
            (*m_decode)[b] = b;
            (*m_encode)[b] = static_cast<uint16_t>(b);
        }
        for (unsigned b = 0x80; b <= 0xFF; ++b) {
            if (!Platform::IsLeadByte(static_cast<Byte>(b))) {
                Learn(static_cast<uint16_t>(b), std::string(1, static_cast<char>(b)));
            }
        }
        for (unsigned lead = 0x81; lead <= 0xFC; ++lead) {
            if (!Platform::IsLeadByte(static_cast<Byte>(lead))) {
                continue;
            }
            for (unsigned trail = 0x40; trail <= 0xFC; ++trail) {
                if (IsCp932Trail(static_cast<Byte>(trail))) {
                    const std::string code{static_cast<char>(lead), static_cast<char>(trail)};
                    Learn(static_cast<uint16_t>(lead << 8 | trail), code);
                }
            }
        }
        ChooseCodes();
        PackUtf8();
    }

    void PackUtf8() {
        for (size_t code = 0; code < m_decode->size(); ++code) {
            const char32_t cp = (*m_decode)[code];
            if (cp == 0 && code != 0) {
                continue;
            }
            std::string utf8;
            Append(cp, utf8);
            uint32_t packed = static_cast<uint32_t>(utf8.size()) << 24;
            for (size_t i = 0; i < utf8.size(); ++i) {
                packed |= static_cast<uint32_t>(static_cast<Byte>(utf8[i])) << (8 * i);
            }
            (*m_utf8)[code] = packed;
        }
    }

    void Learn(uint16_t code, const std::string& bytes) {
        const std::string utf8 = Platform::Cp932ToUtf8(bytes);
        size_t pos = 0;
        const char32_t cp = utf8.empty() || utf8 == "?" ? 0 : Next(utf8, pos);
        if (cp != 0 && pos == utf8.size()) {
            (*m_decode)[code] = cp;
        }
    }

    /// Asks the system which code each character takes (CP932 defines some
    /// characters twice: NEC and IBM extensions), and gives the standard forms
    /// of the six Windows characters the Windows codes.
    void ChooseCodes() {
        std::vector<char32_t> characters;
        for (size_t code = 0x80; code < m_decode->size(); ++code) {
            if ((*m_decode)[code] != 0) {
                characters.push_back((*m_decode)[code]);
            }
        }
        for (const auto& forms : kWindowsForms) {
            characters.push_back(forms.first);
        }
        for (const char32_t cp : characters) {
            if (cp >= 0x10000 || (*m_encode)[cp] != 0) {
                continue;
            }
            std::string utf8;
            Append(cp, utf8);
            const std::string code = Platform::Utf8ToCp932(utf8);
            uint16_t value = 0;
            if (code.size() == 1 && code != "?") {
                value = static_cast<Byte>(code[0]);
            } else if (code.size() == 2) {
                value = static_cast<uint16_t>(static_cast<Byte>(code[0]) << 8 |
                                              static_cast<Byte>(code[1]));
            }
            if (value != 0 &&
                ((*m_decode)[value] == cp || StandardForm((*m_decode)[value]) == cp)) {
                (*m_encode)[cp] = value;
            }
        }
    }

    std::unique_ptr<std::array<char32_t, 0x10000>> m_decode;
    std::unique_ptr<std::array<uint16_t, 0x10000>> m_encode;
    std::unique_ptr<std::array<uint32_t, 0x10000>> m_utf8;
};

/// Whether a CP932 double-byte code lies in JIS X 0208 rows 1-84 as CP932
/// places them: leads 0x81-0x84 (rows 1-8), 0x88-0x9F and 0xE0-0xEA (rows 16-84);
/// not row 13 (0x87, NEC specials), not 0xED-0xEE or 0xFA-0xFC (NEC-selected and
/// IBM extensions), not 0xF0-0xF9 (user-defined).
bool IsJisX0208Code(uint16_t code) {
    const unsigned lead = code >> 8;
    return (lead >= 0x81 && lead <= 0x84) || (lead >= 0x88 && lead <= 0x9F) ||
           (lead >= 0xE0 && lead <= 0xEA);
}

bool IsHalfWidthKatakana(char32_t cp) {
    return cp >= 0xFF61 && cp <= 0xFF9F;
}

/// Appends the UTF-8 of CP932 bytes [0, size) of `text`, all but a lead byte cut
/// short at the end when `more`; returns the bytes taken. `standard` gives the
/// six Windows characters their standard forms (a text labelled Shift_JIS or
/// ISO-2022-JP). `undefined` stands for an undefined code or a lone lead byte.
size_t AppendFromCp932(std::string_view text, bool more, bool standard, char32_t undefined,
                       std::string& out) {
    const Cp932Tables& tables = Cp932Tables::Get();
    // A byte gives at most three bytes of UTF-8 (a half-width katakana; a pair
    // gives at most three for two), so the result is written into room made once.
    const size_t base = out.size();
    out.resize(base + 3 * text.size());
    char* o = out.data() + base;
    const uint32_t* const utf8Table = tables.Utf8Table();
    const auto put = [&o](char32_t cp) { o = EncodeUtf8(cp, o); };
    size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<Byte>(text[i]);
        if (b < 0x80) {
            *o++ = static_cast<char>(b);
            ++i;
            continue;
        }
        char32_t cp = 0;
        if (Platform::IsLeadByte(b)) {
            if (i + 1 >= text.size()) {
                if (more) {
                    break;
                }
                put(undefined);
                ++i;
                continue;
            }
            const auto trail = static_cast<Byte>(text[i + 1]);
            // An undefined pair stands for one character lost, as the system's
            // conversion reads it; a lead byte without a trail byte for one byte.
            const bool pair = IsCp932Trail(trail);
            const auto code = static_cast<uint16_t>(b << 8 | trail);
            if (const uint32_t packed = pair ? utf8Table[code] : 0;
                packed != 0 && !(standard && b == 0x81)) {
                // The common case: the character's UTF-8 bytes straight from the table.
                // (Three bytes are written whatever the length: the room allows it.)
                o[0] = static_cast<char>(packed & 0xFF);
                o[1] = static_cast<char>((packed >> 8) & 0xFF);
                o[2] = static_cast<char>((packed >> 16) & 0xFF);
                o += packed >> 24;
                i += 2;
                continue;
            }
            cp = pair ? tables.Decode(code) : 0;
            i += pair ? 2 : 1;
        } else {
            cp = tables.Decode(b);
            ++i;
        }
        put(cp == 0 ? undefined : standard ? StandardForm(cp) : cp);
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return i;
}

// ---- Charset names ------------------------------------------------------------

std::string CanonicalName(std::string_view name) {
    name = name.substr(0, name.find('*'));
    while (!name.empty() && (name.front() == '"' || name.front() == ' ' || name.front() == '\'')) {
        name.remove_prefix(1);
    }
    while (!name.empty() && (name.back() == '"' || name.back() == ' ' || name.back() == '\'')) {
        name.remove_suffix(1);
    }
    std::string upper(name);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

/// The labels of Windows' own code page, which keeps the Windows forms of the six
/// characters (the other Shift_JIS labels read the standard ones).
bool IsWindowsCp932Label(const std::string& upper) {
    return upper == "CP932" || upper == "WINDOWS-31J" || upper == "MS932";
}

/// Labels senders use whose iconv name differs, or whose common use is a
/// superset of what the name says (GB2312 text is often GBK; KS C 5601 text is
/// the Windows code page).
std::string IconvName(const std::string& upper) {
    struct Alias {
        std::string_view label;
        std::string_view iconv;
    };
    constexpr std::array<Alias, 8> kAliases{{
        {"GB2312", "GBK"},
        {"X-GBK", "GBK"},
        {"KS_C_5601-1987", "CP949"},
        {"KS_C_5601", "CP949"},
        {"ISO-8859-8-I", "ISO-8859-8"},
        {"WINDOWS-874", "CP874"},
        {"X-EUC-JP", "EUC-JP"},
        {"EUCJP", "EUC-JP"},
    }};
    for (const Alias& alias : kAliases) {
        if (upper == alias.label) {
            return std::string(alias.iconv);
        }
    }
    return upper;
}

/// A few open readers per thread, so that a listing of a thousand messages does
/// not open a descriptor per encoded word.
class ReaderCache {
  public:
    static ReaderCache& ForThread() {
        thread_local ReaderCache cache;
        return cache;
    }

    /// A reader of `name` taken out of the cache (or opened), or null when iconv
    /// does not know the name.
    std::unique_ptr<Platform::CharsetReader> Take(const std::string& name) {
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == name) {
                std::unique_ptr<Platform::CharsetReader> reader = std::move(it->second);
                m_entries.erase(it);
                reader->Reset();
                return reader;
            }
        }
        return Platform::CharsetReader::Open(name);
    }

    void Give(const std::string& name, std::unique_ptr<Platform::CharsetReader> reader) {
        constexpr size_t kKept = 8;
        m_entries.emplace_front(name, std::move(reader));
        if (m_entries.size() > kKept) {
            m_entries.pop_back();
        }
    }

    /// Whether iconv knows `name` (remembered per thread).
    bool Knows(const std::string& name) {
        for (const auto& [known, answer] : m_known) {
            if (known == name) {
                return answer;
            }
        }
        std::unique_ptr<Platform::CharsetReader> reader = Take(name);
        const bool answer = reader != nullptr;
        if (reader) {
            Give(name, std::move(reader));
        }
        constexpr size_t kRemembered = 64;
        if (m_known.size() >= kRemembered) {
            m_known.pop_back();
        }
        m_known.emplace_front(name, answer);
        return answer;
    }

  private:
    std::list<std::pair<std::string, std::unique_ptr<Platform::CharsetReader>>> m_entries;
    std::list<std::pair<std::string, bool>> m_known;
};

// ---- Display columns ------------------------------------------------------------

template <size_t N>
bool InRanges(const std::array<Tables::CodeRange, N>& ranges, char32_t cp) {
    auto it = std::upper_bound(
        ranges.begin(), ranges.end(), cp,
        [](char32_t value, const Tables::CodeRange& r) { return value < r.first; });
    return it != ranges.begin() && cp <= std::prev(it)->last;
}

bool IsJoining(char32_t cp) {
    return cp >= 0x300 && InRanges(Tables::kJoining, cp);
}

bool IsRegionalIndicator(char32_t cp) {
    return cp >= 0x1F1E6 && cp <= 0x1F1FF;
}

size_t ColumnsOf(char32_t cp) {
    // Wide characters begin at U+1100. Every character CP932 codes in two bytes
    // (Greek, Cyrillic, ×, §, box drawing) takes two columns too, as Japanese
    // listings have always shown them.
    if (cp >= 0x1100 && InRanges(Tables::kWide, cp)) {
        return 2;
    }
    return Cp932Tables::Get().Encode(cp) >= 0x100 ? 2 : 1;
}

/// The end of the cluster that starts at `pos`, and its columns.
size_t ClusterEnd(std::string_view text, size_t pos, size_t& columns) {
    size_t next = pos;
    const char32_t first = Next(text, next);
    columns = IsJoining(first) ? 1 : ColumnsOf(first);
    if (IsRegionalIndicator(first) && next < text.size()) {
        size_t after = next;
        if (IsRegionalIndicator(Next(text, after))) {
            next = after;
            columns = 2;
        }
    }
    char32_t previous = first;
    while (next < text.size()) {
        size_t after = next;
        const char32_t cp = Next(text, after);
        // A character after a zero-width joiner joins it (emoji ZWJ sequences).
        if (!IsJoining(cp) && previous != 0x200D) {
            break;
        }
        previous = cp;
        next = after;
    }
    return next;
}

}  // namespace

// ---- UTF-8 structure ------------------------------------------------------------

bool IsValid(std::string_view bytes) {
    return Platform::IsValidUtf8(bytes);
}

bool IsAscii(std::string_view bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<Byte>(c) < 0x80; });
}

size_t SequenceLength(unsigned char lead) {
    return Platform::Utf8SequenceLength(lead);
}

char32_t Next(std::string_view text, size_t& pos) {
    const size_t length = WellFormedLength(text, pos);
    if (length == 0) {
        pos += MalformedLength(text, pos);
        return kReplacementCharacter;
    }
    const char32_t cp = DecodeSequence(text, pos, length);
    pos += length;
    return cp;
}

void Append(char32_t cp, std::string& out) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
        cp = kReplacementCharacter;
    }
    std::array<char, 4> bytes{};
    const char* end = EncodeUtf8(cp, bytes.data());
    out.append(bytes.data(), static_cast<size_t>(end - bytes.data()));
}

size_t CompletePrefix(std::string_view text) {
    const size_t n = text.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        const auto c = static_cast<Byte>(text[n - back]);
        if (IsContinuation(c)) {
            continue;  // look further back for the lead byte
        }
        const size_t length = SequenceLength(c);
        // A lead whose bytes so far may still become a well-formed sequence waits;
        // a malformed start is taken now (more text will not mend it).
        return length > back && IsWellFormedStart(text.substr(n - back)) ? n - back : n;
    }
    return n;
}

size_t BoundaryAtOrBefore(std::string_view text, size_t limit) {
    if (limit >= text.size()) {
        return text.size();
    }
    size_t at = limit;
    while (at > 0 && IsContinuation(static_cast<Byte>(text[at])) && limit - at < 3) {
        --at;
    }
    // Only step back over a sequence that would really be split.
    if (at != limit && WellFormedLength(text, at) <= limit - at) {
        return limit;
    }
    return at;
}

std::string Sanitized(std::string_view bytes, char standIn) {
    return Platform::SanitizedUtf8(bytes, standIn);
}

size_t Utf16Length(std::string_view text) {
    return Platform::Utf16Length(text);
}

// ---- CP932 and JIS X 0208 ---------------------------------------------------------

namespace {

/// The code point of the well-formed two- or three-byte sequence at `p` (the
/// whole BMP but surrogates), read inline; 0 when the bytes there are anything
/// else (four-byte, malformed, cut short), which the caller reads with Next.
/// Japanese text is all three-byte sequences, so this is the hot path of the
/// outgoing conversion.
inline char32_t ShortSequenceAt(const Byte* p, const Byte* end, size_t& length) {
    const Byte b = p[0];
    if (b >= 0xC2 && b <= 0xDF && end - p >= 2 && IsContinuation(p[1])) {
        length = 2;
        return static_cast<char32_t>((b & 0x1F) << 6 | (p[1] & 0x3F));
    }
    if (b >= 0xE0 && b <= 0xEF && end - p >= 3 && IsContinuation(p[1]) && IsContinuation(p[2])) {
        const char32_t cp =
            static_cast<char32_t>((b & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
        // Overlong forms and surrogates are left to the careful reader.
        if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) {
            length = 3;
            return cp;
        }
    }
    return 0;
}

/// The next character of `utf8` at `pos` (moved past it), and whether it was
/// well-formed.
inline char32_t NextForConversion(std::string_view utf8, size_t& pos, bool& wellFormed) {
    const auto* p = reinterpret_cast<const Byte*>(utf8.data()) + pos;
    const auto* end = reinterpret_cast<const Byte*>(utf8.data()) + utf8.size();
    size_t length = 0;
    if (const char32_t cp = ShortSequenceAt(p, end, length); cp != 0) {
        pos += length;
        wellFormed = true;
        return cp;
    }
    wellFormed = WellFormedLength(utf8, pos) != 0;
    return Next(utf8, pos);
}

}  // namespace

namespace {

/// The conversion of ToCp932; with `onlyJis`, it stops (false, `out` as it was)
/// at the first character that FitsJisX0208 would refuse.
bool ConvertToCp932(std::string_view utf8, bool onlyJis, std::string& out) {
    const Cp932Tables& tables = Cp932Tables::Get();
    // CP932 never takes more bytes than UTF-8 for a character (nor than the bytes
    // a stand-in replaces), so the result is written into room made once.
    const size_t base = out.size();
    out.resize(base + utf8.size());
    char* o = out.data() + base;
    bool exact = true;
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<Byte>(utf8[pos]);
        if (b < 0x80) {
            if (onlyJis && b == 0x1B) {
                out.resize(base);
                return false;
            }
            *o++ = static_cast<char>(b);
            ++pos;
            continue;
        }
        bool wellFormed = true;
        const char32_t cp = NextForConversion(utf8, pos, wellFormed);
        const uint16_t code = tables.Encode(cp);
        if (onlyJis && (!wellFormed || (!IsHalfWidthKatakana(cp) && !IsJisX0208Code(code)))) {
            out.resize(base);
            return false;
        }
        if (code == 0 || !wellFormed) {
            *o++ = kStandIn;
            exact = false;
        } else {
            if (code >= 0x100) {
                *o++ = static_cast<char>(code >> 8);
            }
            *o++ = static_cast<char>(code & 0xFF);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return exact;
}

}  // namespace

bool ToCp932(std::string_view utf8, std::string& out) {
    return ConvertToCp932(utf8, false, out);
}

bool ToCp932IfFitsJis(std::string_view utf8, std::string& out) {
    return ConvertToCp932(utf8, true, out);
}

std::string ToCp932(std::string_view utf8) {
    std::string out;
    ToCp932(utf8, out);
    return out;
}

bool FitsJisX0208(std::string_view utf8) {
    const Cp932Tables& tables = Cp932Tables::Get();
    size_t pos = 0;
    while (pos < utf8.size()) {
        const auto b = static_cast<Byte>(utf8[pos]);
        if (b < 0x80) {
            if (b == 0x1B) {
                return false;
            }
            ++pos;
            continue;
        }
        bool wellFormed = true;
        const char32_t cp = NextForConversion(utf8, pos, wellFormed);
        if (!wellFormed) {
            return false;
        }
        if (!IsHalfWidthKatakana(cp) && !IsJisX0208Code(tables.Encode(cp))) {
            return false;
        }
    }
    return true;
}

std::string LegacyWireText(std::string_view utf8) {
    std::string cp932;
    if (IsAscii(utf8) || !ToCp932(utf8, cp932)) {
        return std::string(utf8);
    }
    return cp932;
}

std::string FromCp932(std::string_view cp932) {
    std::string out;
    out.reserve(cp932.size() * 3 / 2);
    AppendFromCp932(cp932, false, false, kStandIn, out);
    return out;
}

// ---- Any charset to UTF-8 ---------------------------------------------------------------

CharsetKind ClassifyCharset(std::string_view name) {
    const std::string upper = CanonicalName(name);
    if (upper.empty()) {
        return CharsetKind::kUnlabelled;
    }
    if (upper == "ISO-2022-JP" || upper == "CSISO2022JP") {
        return CharsetKind::kIso2022Jp;
    }
    if (upper == "UTF-8" || upper == "UTF8") {
        return CharsetKind::kUtf8;
    }
    if (IsWindowsCp932Label(upper) || upper == "SHIFT_JIS" || upper == "SHIFT-JIS" ||
        upper == "SJIS" || upper == "X-SJIS" || upper == "MS_KANJI" || upper == "CSSHIFTJIS") {
        return CharsetKind::kCp932;
    }
    if (upper == "US-ASCII" || upper == "ASCII" || upper == "ANSI_X3.4-1968") {
        return CharsetKind::kAscii;
    }
    return ReaderCache::ForThread().Knows(IconvName(upper)) ? CharsetKind::kIconv
                                                            : CharsetKind::kUnlabelled;
}

bool IsKnownCharset(std::string_view name) {
    return !CanonicalName(name).empty() && ClassifyCharset(name) != CharsetKind::kUnlabelled;
}

struct Decoder::State {
    /// The iconv name (kIconv) and its reader.
    std::string iconvName;
    std::unique_ptr<Platform::CharsetReader> reader;
    /// The six Windows characters read as their standard forms (labels
    /// Shift_JIS and ISO-2022-JP; CP932 and Windows-31J keep the Windows forms).
    bool standardForms = false;
    Japanese::JisState jis = Japanese::JisState::kAscii;
    std::string carry;
    /// ISO-2022-JP: Shift-JIS bytes of the last piece that end in a lead byte,
    /// and the buffer each piece's Shift-JIS is made in.
    std::string sjisCarry;
    std::string sjisWork;
    /// Unlabelled text: UTF-8 until a piece shows it is not, then CP932.
    bool unlabelledIsCp932 = false;
};

Decoder::Decoder(std::string_view charset) : m_kind(ClassifyCharset(charset)), m_state(new State) {
    const std::string upper = CanonicalName(charset);
    m_state->standardForms = m_kind == CharsetKind::kIso2022Jp ||
                             (m_kind == CharsetKind::kCp932 && !IsWindowsCp932Label(upper));
    if (m_kind == CharsetKind::kIconv) {
        m_state->iconvName = IconvName(upper);
        m_state->reader = ReaderCache::ForThread().Take(m_state->iconvName);
        if (!m_state->reader) {
            m_kind = CharsetKind::kUnlabelled;
        }
    }
}

Decoder::~Decoder() {
    if (m_state != nullptr && m_state->reader) {
        ReaderCache::ForThread().Give(m_state->iconvName, std::move(m_state->reader));
    }
    delete m_state;
}

Decoder::Decoder(Decoder&& other) noexcept
    : m_kind(other.m_kind), m_state(std::exchange(other.m_state, nullptr)) {}

Decoder& Decoder::operator=(Decoder&& other) noexcept {
    if (this != &other) {
        Decoder gone(std::move(*this));
        m_kind = other.m_kind;
        m_state = std::exchange(other.m_state, nullptr);
    }
    return *this;
}

namespace {

/// Appends well-formed UTF-8 of `text` (malformed bytes as U+FFFD); all but a
/// sequence cut short at the end when `more`. Returns the bytes taken.
size_t AppendUtf8(std::string_view text, bool more, std::string& out) {
    const size_t whole = more ? CompletePrefix(text) : text.size();
    const std::string_view head = text.substr(0, whole);
    if (IsValid(head)) {
        out.append(head);
        return whole;
    }
    size_t pos = 0;
    while (pos < head.size()) {
        const size_t length = WellFormedLength(head, pos);
        if (length == 0) {
            Append(kReplacementCharacter, out);
            pos += MalformedLength(head, pos);
        } else {
            out.append(head.substr(pos, length));
            pos += length;
        }
    }
    return whole;
}

/// ISO-2022-JP through the JIS reader into Shift-JIS, then into UTF-8; returns
/// the bytes of `piece` taken (an escape or pair cut short waits unless `last`).
size_t ConvertIso2022Jp(Decoder::State& state, std::string_view piece, bool last,
                        std::string& out) {
    // The Shift-JIS of the piece goes into a buffer the decoder keeps, so that a
    // text read piece by piece allocates once.
    std::string& sjis = state.sjisWork;
    sjis.assign(state.sjisCarry);
    const size_t base = sjis.size();
    sjis.resize(base + piece.size());
    const auto* const start = reinterpret_cast<const Byte*>(piece.data());
    const auto* p = start;
    auto* const begin = reinterpret_cast<Byte*>(sjis.data());
    const Byte* const o =
        Japanese::ConvertJisPiece(p, start + piece.size(), begin + base, state.jis, !last);
    sjis.resize(static_cast<size_t>(o - begin));
    const size_t used = AppendFromCp932(sjis, !last, true, kReplacementCharacter, out);
    state.sjisCarry.assign(sjis, used);
    return static_cast<size_t>(p - start);
}

/// iconv's reading, made well-formed: the C library's UTF-8 output may hold the
/// old five- and six-byte forms for values no charset should give.
size_t ConvertWithIconv(Decoder::State& state, std::string_view piece, bool last,
                        std::string& out) {
    std::string converted;
    const size_t taken = state.reader->Convert(piece, last, converted);
    AppendUtf8(converted, false, out);
    return taken;
}

}  // namespace

void Decoder::Convert(std::string_view piece, std::string& out) {
    if (m_state == nullptr) {
        return;
    }
    std::string joined;
    if (!m_state->carry.empty()) {
        joined = std::move(m_state->carry);
        joined.append(piece);
        piece = joined;
    }
    m_state->carry.clear();
    size_t taken = piece.size();
    switch (m_kind) {
        case CharsetKind::kIso2022Jp:
            taken = ConvertIso2022Jp(*m_state, piece, false, out);
            break;
        case CharsetKind::kUtf8:
            taken = AppendUtf8(piece, true, out);
            break;
        case CharsetKind::kCp932:
            taken =
                AppendFromCp932(piece, true, m_state->standardForms, kReplacementCharacter, out);
            break;
        case CharsetKind::kIconv:
            taken = ConvertWithIconv(*m_state, piece, false, out);
            break;
        case CharsetKind::kAscii:
        case CharsetKind::kUnlabelled:
            if (!m_state->unlabelledIsCp932 && IsValid(piece.substr(0, CompletePrefix(piece)))) {
                taken = AppendUtf8(piece, true, out);
            } else {
                m_state->unlabelledIsCp932 = true;
                taken = AppendFromCp932(piece, true, false, kReplacementCharacter, out);
            }
            break;
    }
    m_state->carry.assign(piece.substr(taken));
}

void Decoder::Finish(std::string& out) {
    if (m_state == nullptr) {
        return;
    }
    const std::string rest = std::move(m_state->carry);
    m_state->carry.clear();
    switch (m_kind) {
        case CharsetKind::kIso2022Jp:
            ConvertIso2022Jp(*m_state, rest, true, out);
            break;
        case CharsetKind::kUtf8:
            AppendUtf8(rest, false, out);
            break;
        case CharsetKind::kCp932:
            AppendFromCp932(rest, false, m_state->standardForms, kReplacementCharacter, out);
            break;
        case CharsetKind::kIconv:
            ConvertWithIconv(*m_state, rest, true, out);
            m_state->reader->Reset();
            break;
        case CharsetKind::kAscii:
        case CharsetKind::kUnlabelled:
            if (!m_state->unlabelledIsCp932 && IsValid(rest)) {
                out.append(rest);
            } else {
                AppendFromCp932(rest, false, false, kReplacementCharacter, out);
            }
            break;
    }
    m_state->jis = Japanese::JisState::kAscii;
    m_state->sjisCarry.clear();
    m_state->unlabelledIsCp932 = false;
}

std::string FromCharset(std::string_view charset, std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 2);
    const CharsetKind kind = ClassifyCharset(charset);
    if ((kind == CharsetKind::kUnlabelled || kind == CharsetKind::kAscii) && !IsValid(text)) {
        // A whole unlabelled text is read as one: UTF-8 when all of it is.
        AppendFromCp932(text, false, false, kReplacementCharacter, out);
        return out;
    }
    Decoder decoder(charset);
    decoder.Convert(text, out);
    decoder.Finish(out);
    return out;
}

// ---- Display columns -----------------------------------------------------------------

size_t DisplayColumns(std::string_view utf8) {
    size_t total = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        if (static_cast<Byte>(utf8[pos]) < 0x80 &&
            (pos + 1 >= utf8.size() || static_cast<Byte>(utf8[pos + 1]) < 0x80)) {
            ++total;
            ++pos;
            continue;
        }
        size_t columns = 0;
        pos = ClusterEnd(utf8, pos, columns);
        total += columns;
    }
    return total;
}

size_t CutToColumns(std::string_view utf8, size_t columns) {
    size_t used = 0;
    size_t pos = 0;
    while (pos < utf8.size()) {
        size_t width = 0;
        const size_t end = ClusterEnd(utf8, pos, width);
        if (used + width > columns) {
            break;
        }
        used += width;
        pos = end;
    }
    return pos;
}

}  // namespace Korvel::Unicode
