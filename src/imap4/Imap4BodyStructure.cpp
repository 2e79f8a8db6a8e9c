// The BODYSTRUCTURE scanner: a small reader of IMAP data (RFC 3501 section 4)
// that builds the item's list tree, then walks it for the leaf parts. Every read
// is bounded by the view; malformed input ends the scan with 2019.
#include "imap4/Imap4BodyStructure.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <map>
#include <optional>
#include <vector>

#include "codec/CUtil.h"
#include "codec/HeaderFields.h"
#include "codec/Unicode.h"
#include "imap4/Imap4Core.h"

namespace Korvel {
namespace {

/// One IMAP data item: a list, a string (quoted or literal), an atom, or NIL.
struct Item {
    enum class Kind { List, String, Atom, Nil };
    Kind kind = Kind::Nil;
    std::string text;
    std::vector<Item> items;

    bool IsList() const { return kind == Kind::List; }
    bool IsText() const { return kind == Kind::String || kind == Kind::Atom; }
};

using HeaderFields::EqualsNoCase;

/// Reads IMAP data from a view; every failure makes the whole item malformed.
class DataReader {
  public:
    explicit DataReader(std::string_view text) : m_text(text) {}

    size_t Position() const { return m_pos; }

    /// Reads one item at the current position into `item`.
    bool ReadItem(Item& item, int depth) {
        SkipBlanks();
        if (m_pos >= m_text.size()) {
            return false;
        }
        const char c = m_text[m_pos];
        if (c == '(') {
            return ReadList(item, depth + 1);
        }
        if (c == '"') {
            return ReadQuoted(item);
        }
        if (c == '{') {
            return ReadLiteral(item);
        }
        return ReadAtom(item);
    }

  private:
    void SkipBlanks() {
        while (m_pos < m_text.size() && (m_text[m_pos] == ' ' || m_text[m_pos] == '\t' ||
                                         m_text[m_pos] == '\r' || m_text[m_pos] == '\n')) {
            ++m_pos;
        }
    }

    bool ReadList(Item& item, int depth) {
        if (depth > kMaxBodyStructureDepth) {
            return false;
        }
        item.kind = Item::Kind::List;
        ++m_pos;  // "("
        for (;;) {
            SkipBlanks();
            if (m_pos >= m_text.size()) {
                return false;
            }
            if (m_text[m_pos] == ')') {
                ++m_pos;
                return true;
            }
            Item& child = item.items.emplace_back();
            if (!ReadItem(child, depth)) {
                return false;
            }
        }
    }

    bool ReadQuoted(Item& item) {
        item.kind = Item::Kind::String;
        ++m_pos;  // opening quote
        while (m_pos < m_text.size()) {
            char c = m_text[m_pos++];
            if (c == '"') {
                return true;
            }
            if (c == '\\' && m_pos < m_text.size()) {
                c = m_text[m_pos++];
            }
            item.text += c;
        }
        return false;
    }

    /// "{n}" CR LF and n bytes; "{n+}" (the non-synchronising form) is read alike.
    bool ReadLiteral(Item& item) {
        item.kind = Item::Kind::String;
        size_t pos = m_pos + 1;
        size_t size = 0;
        const auto* begin = m_text.data() + pos;
        const auto* end = m_text.data() + m_text.size();
        auto [next, error] = std::from_chars(begin, end, size);
        if (error != std::errc() || next == begin) {
            return false;
        }
        pos = static_cast<size_t>(next - m_text.data());
        if (pos < m_text.size() && m_text[pos] == '+') {
            ++pos;
        }
        if (m_text.substr(pos, 3) != "}\r\n") {
            return false;
        }
        pos += 3;
        if (size > m_text.size() - pos) {
            return false;
        }
        item.text.assign(m_text.substr(pos, size));
        m_pos = pos + size;
        return true;
    }

    bool ReadAtom(Item& item) {
        const size_t start = m_pos;
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '(' || c == ')' ||
                c == '"' || c == '{') {
                break;
            }
            ++m_pos;
        }
        if (m_pos == start) {
            return false;  // a stray ")" or similar where an item belongs
        }
        item.text.assign(m_text.substr(start, m_pos - start));
        item.kind = EqualsNoCase(item.text, "NIL") ? Item::Kind::Nil : Item::Kind::Atom;
        return true;
    }

    std::string_view m_text;
    size_t m_pos = 0;
};

/// `text` as TrimString leaves it: letters, digits, characters beyond ASCII and
/// ". & - / + _ ,".
std::string TrimmedToken(std::string_view text) {
    std::string out(text);
    Imap4Core::TrimString(out);
    return out;
}

/// A name value as the server gave it: encoded words decoded (the IMAP walk for a
/// content-type NAME, the header walk for a disposition FILENAME), raw
/// ISO-2022-JP converted.
std::string DecodeNameValue(const std::string& value, bool fromDisposition) {
    if (value.compare(0, 2, "=?") != 0) {
        // Raw 8-bit text that is valid UTF-8 is UTF-8 (RFC 6532).
        return Unicode::FromCharset(value.find('\x1B') == std::string::npos ? "" : "ISO-2022-JP",
                                    value);
    }
    return CUtil::DecodeHeaderText(std::string_view(value.c_str()), !fromDisposition);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string PercentDecoded(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string ConvertCharset(std::string_view charset, const std::string& bytes) {
    std::string out;
    CUtil::ConvertReceivedText(charset, bytes, out);
    return out;
}

/// The value of parameter `name` in a parameter list (pairs of strings), any case:
/// the plain value decoded as a name, or the RFC 2231 form "name*" / "name*0*",
/// "name*1", ... joined and decoded. Nothing when the list has neither.
std::optional<std::string> ParameterValue(const Item& parameters, std::string_view name,
                                          bool fromDisposition) {
    if (!parameters.IsList()) {
        return std::nullopt;
    }
    std::map<int, std::pair<bool, std::string>> pieces;  // index -> (encoded, text)
    for (size_t i = 0; i + 1 < parameters.items.size(); i += 2) {
        const Item& key = parameters.items[i];
        const Item& value = parameters.items[i + 1];
        if (!key.IsText() || !value.IsText()) {
            continue;
        }
        std::string_view k = key.text;
        if (EqualsNoCase(k, name)) {
            return DecodeNameValue(value.text, fromDisposition);
        }
        if (k.size() <= name.size() || !EqualsNoCase(k.substr(0, name.size()), name) ||
            k[name.size()] != '*') {
            continue;
        }
        std::string_view rest = k.substr(name.size() + 1);
        const bool encoded = !rest.empty() && rest.back() == '*';
        if (encoded) {
            rest.remove_suffix(1);
        }
        int index = 0;
        if (rest.empty()) {
            pieces.emplace(0, std::make_pair(true, value.text));  // "name*": one encoded value
            continue;
        }
        auto [next, error] = std::from_chars(rest.data(), rest.data() + rest.size(), index);
        if (error == std::errc() && next == rest.data() + rest.size() && index >= 0) {
            pieces.emplace(index, std::make_pair(encoded, value.text));
        }
    }
    if (pieces.empty()) {
        return std::nullopt;
    }
    std::string charset;
    std::string bytes;
    for (auto& [index, piece] : pieces) {
        std::string_view text = piece.second;
        if (index == pieces.begin()->first && piece.first) {
            const size_t first = text.find('\'');
            const size_t second =
                first == std::string_view::npos ? first : text.find('\'', first + 1);
            if (second != std::string_view::npos) {
                charset.assign(text.substr(0, first));
                text.remove_prefix(second + 1);
            }
        }
        bytes += piece.first ? PercentDecoded(text) : std::string(text);
    }
    return ConvertCharset(charset, bytes);
}

/// The file name of an ATTACHMENT disposition: the first list after the basic
/// fields that reads ("ATTACHMENT" (...)).
std::string DispositionName(const Item& part, size_t firstExtension) {
    for (size_t i = firstExtension; i < part.items.size(); ++i) {
        const Item& candidate = part.items[i];
        if (candidate.IsList() && candidate.items.size() >= 2 && candidate.items[0].IsText() &&
            candidate.items[1].IsList()) {
            if (!EqualsNoCase(candidate.items[0].text, "ATTACHMENT")) {
                return {};
            }
            return ParameterValue(candidate.items[1], "FILENAME", true).value_or(std::string());
        }
    }
    return {};
}

/// Fields of a leaf part before its extension data: type, subtype, parameters,
/// id, description, encoding, size.
constexpr size_t kBasicFields = 7;

bool AddLeafPart(const Item& part, std::vector<BodyPart>& parts) {
    if (part.items.size() < kBasicFields || !part.items[0].IsText() || !part.items[1].IsText()) {
        return false;
    }
    BodyPart leaf;
    // the fields as the server wrote them, as well-formed UTF-8 whatever it sent
    leaf.contentType = Unicode::Sanitized(part.items[0].text + "/" + part.items[1].text);
    leaf.encoding = Unicode::Sanitized(TrimmedToken(part.items[5].text));
    leaf.size = Unicode::Sanitized(TrimmedToken(part.items[6].text));
    const bool message = EqualsNoCase(leaf.contentType, "MESSAGE/RFC822");
    const bool text = EqualsNoCase(part.items[0].text, "TEXT");
    // text parts carry a line count, message parts envelope, structure and lines
    const size_t firstExtension = kBasicFields + (message ? 3 : (text ? 1 : 0));
    std::optional<std::string> name;
    if (!message) {
        name = ParameterValue(part.items[2], "NAME", false);
    }
    leaf.name = name ? *name : DispositionName(part, firstExtension);
    parts.push_back(std::move(leaf));
    return true;
}

bool CollectParts(const Item& body, std::vector<BodyPart>& parts) {
    if (!body.IsList() || body.items.empty()) {
        return false;
    }
    if (!body.items[0].IsList()) {
        return AddLeafPart(body, parts);
    }
    for (const Item& child : body.items) {
        if (!child.IsList()) {
            break;  // the multipart's subtype: its children are done
        }
        if (!CollectParts(child, parts)) {
            return false;
        }
    }
    return true;
}

/// The position after "* n FETCH " when a response starts at `at`, else npos.
size_t FetchListStart(std::string_view text, size_t at) {
    std::string_view rest = text.substr(at);
    if (!rest.starts_with("* ")) {
        return std::string_view::npos;
    }
    size_t i = 2;
    while (i < rest.size() && rest[i] >= '0' && rest[i] <= '9') {
        ++i;
    }
    constexpr std::string_view kFetch = " FETCH ";
    if (i == 2 || !EqualsNoCase(rest.substr(i, kFetch.size()), kFetch)) {
        return std::string_view::npos;
    }
    return at + i + kFetch.size();
}

/// The value after the BODYSTRUCTURE name in a FETCH response's item list.
const Item* BodyStructureOf(const Item& list) {
    for (size_t i = 0; i + 1 < list.items.size(); ++i) {
        const Item& name = list.items[i];
        if (name.kind == Item::Kind::Atom && EqualsNoCase(name.text, "BODYSTRUCTURE")) {
            return &list.items[i + 1];
        }
    }
    return nullptr;
}

}  // namespace

std::string DecodeRfc2231Value(std::string_view value) {
    const size_t first = value.find('\'');
    const size_t second = first == std::string_view::npos ? first : value.find('\'', first + 1);
    if (second == std::string_view::npos) {
        return ConvertCharset("", PercentDecoded(value));
    }
    return ConvertCharset(value.substr(0, first), PercentDecoded(value.substr(second + 1)));
}

int16_t ParseBodyStructure(std::string_view response, std::vector<BodyPart>& parts) {
    // One pass: each FETCH response's item list is read once (its literals by
    // count), and the next response looked for after it; a line that is not a
    // FETCH response is skipped to its end.
    parts.clear();
    for (size_t at = 0; at < response.size();) {
        const size_t listStart = FetchListStart(response, at);
        if (listStart != std::string_view::npos) {
            DataReader reader(response.substr(listStart));
            Item list;
            if (!reader.ReadItem(list, 0) || !list.IsList()) {
                return kStatusNoBodyStructure;
            }
            if (const Item* body = BodyStructureOf(list); body != nullptr) {
                if (!body->IsList() || !CollectParts(*body, parts)) {
                    parts.clear();
                    return kStatusNoBodyStructure;
                }
                return 0;
            }
            at = listStart + reader.Position();
        }
        const size_t end = response.find('\n', at);
        at = end == std::string_view::npos ? response.size() : end + 1;
    }
    return kStatusNoBodyStructure;
}

}  // namespace Korvel
