// Reading the data items of a FETCH response (see Imap4FetchData.h).
#include "imap4/Imap4FetchData.h"

#include <cctype>
#include <charconv>

#include "imap4/Imap4Responses.h"

namespace Korvel {
namespace {

/// Walks the lines of a response, stepping into the literal a line announces.
class Cursor {
  public:
    explicit Cursor(const Imap4Response& response) : m_response(response) {}

    bool AtLineEnd() const { return m_pos >= Line().size(); }
    char Peek() const { return AtLineEnd() ? '\0' : Line()[m_pos]; }
    void Skip(std::size_t n = 1) { m_pos += n; }
    std::string_view Rest() const { return Line().substr(std::min(m_pos, Line().size())); }

    /// At a "{n}" that ends the line: takes the literal after it and moves on to the
    /// next line. False when the literal or the line after it is missing.
    bool TakeLiteral(std::string_view& into) {
        const std::optional<std::size_t> size = AnnouncedLiteralSize(Rest());
        if (!size || m_line >= m_response.literals.size() ||
            m_line + 1 >= m_response.lines.size() || m_response.literals[m_line].size() != *size) {
            return false;
        }
        into = m_response.literals[m_line];
        ++m_line;
        m_pos = 0;
        return true;
    }
    /// Skips a literal as TakeLiteral does, without keeping it.
    bool SkipLiteral() {
        std::string_view ignored;
        return TakeLiteral(ignored);
    }

  private:
    std::string_view Line() const {
        std::string_view line = m_response.lines[m_line];
        if (line.ends_with("\r\n")) {
            line.remove_suffix(2);
        }
        return line;
    }

    const Imap4Response& m_response;
    std::size_t m_line = 0;
    std::size_t m_pos = 0;
};

bool ReadQuoted(Cursor& cursor, std::string& into) {
    cursor.Skip();  // the opening quote
    for (;;) {
        const char c = cursor.Peek();
        if (cursor.AtLineEnd()) {
            return false;
        }
        cursor.Skip();
        if (c == '"') {
            return true;
        }
        if (c == '\\') {
            if (cursor.AtLineEnd()) {
                return false;
            }
            into += cursor.Peek();
            cursor.Skip();
            continue;
        }
        into += c;
    }
}

/// A parenthesised list, nested lists, strings and literals inside it included.
bool ReadList(Cursor& cursor, std::string& into) {
    cursor.Skip();  // "("
    int depth = 1;
    bool firstLine = true;
    for (;;) {
        if (cursor.AtLineEnd()) {
            return false;
        }
        const char c = cursor.Peek();
        if (c == '"') {
            std::string quoted;
            const std::string_view before = cursor.Rest();
            if (!ReadQuoted(cursor, quoted)) {
                return false;
            }
            if (firstLine) {
                into.append(before.substr(0, before.size() - cursor.Rest().size()));
            }
            continue;
        }
        if (c == '{' && AnnouncedLiteralSize(cursor.Rest())) {
            if (!cursor.SkipLiteral()) {
                return false;
            }
            firstLine = false;
            continue;
        }
        cursor.Skip();
        if (c == '(') {
            ++depth;
        } else if (c == ')' && --depth == 0) {
            return true;
        }
        if (firstLine) {
            into += c;
        }
    }
}

bool IsAtomEnd(char c) {
    return c == ' ' || c == ')' || c == '(' || c == '\0';
}

bool ReadValue(Cursor& cursor, FetchValue& value) {
    const char c = cursor.Peek();
    if (c == '"') {
        value.form = FetchValue::Form::Quoted;
        return ReadQuoted(cursor, value.text);
    }
    if (c == '(') {
        value.form = FetchValue::Form::List;
        return ReadList(cursor, value.text);
    }
    if (c == '{') {
        value.form = FetchValue::Form::Literal;
        return cursor.TakeLiteral(value.literal);
    }
    while (!cursor.AtLineEnd() && !IsAtomEnd(cursor.Peek())) {
        value.text += cursor.Peek();
        cursor.Skip();
    }
    if (value.text.empty()) {
        return false;
    }
    const bool nil = value.text.size() == 3 && (value.text[0] | 0x20) == 'n' &&
                     (value.text[1] | 0x20) == 'i' && (value.text[2] | 0x20) == 'l';
    value.form = nil ? FetchValue::Form::Nil : FetchValue::Form::Atom;
    if (nil) {
        value.text.clear();
    }
    return true;
}

/// An item name: an atom, with a "[section]" (which may hold blanks and lists)
/// and a "<partial>" after it.
bool ReadItemName(Cursor& cursor, std::string& name) {
    while (!cursor.AtLineEnd() && !IsAtomEnd(cursor.Peek()) && cursor.Peek() != '[') {
        name += cursor.Peek();
        cursor.Skip();
    }
    for (const auto& [open, close] : {std::pair{'[', ']'}, std::pair{'<', '>'}}) {
        if (cursor.Peek() != open) {
            continue;
        }
        while (!cursor.AtLineEnd() && cursor.Peek() != close) {
            name += cursor.Peek();
            cursor.Skip();
        }
        if (cursor.AtLineEnd()) {
            return false;
        }
        name += close;
        cursor.Skip();
    }
    return !name.empty();
}

/// The name compared: upper case, without double quotes.
std::string Folded(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c != '"') {
            out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        }
    }
    return out;
}

}  // namespace

const FetchValue* FetchData::Find(std::string_view name) const {
    const std::string wanted = Folded(name);
    for (const auto& [itemName, value] : items) {
        if (Folded(itemName) == wanted) {
            return &value;
        }
    }
    return nullptr;
}

std::optional<uint32_t> FetchData::Uid() const {
    const FetchValue* value = Find("UID");
    if (value == nullptr || value->form != FetchValue::Form::Atom) {
        return std::nullopt;
    }
    uint32_t uid = 0;
    const char* end = value->text.data() + value->text.size();
    const auto [next, error] = std::from_chars(value->text.data(), end, uid);
    if (error != std::errc() || next != end || uid == 0) {
        return std::nullopt;
    }
    return uid;
}

std::optional<FetchValue> FetchedString(const Imap4Response& response, int32_t number,
                                        std::string_view item) {
    if (FetchMessageNumber(response.FirstLine()) != number) {
        return std::nullopt;
    }
    std::optional<FetchData> data = ReadFetchData(response);
    if (!data) {
        return std::nullopt;
    }
    const std::string wanted = Folded(item);
    for (auto& [name, value] : data->items) {
        if (Folded(name) == wanted) {
            return value.IsString() ? std::optional<FetchValue>(std::move(value)) : std::nullopt;
        }
    }
    return std::nullopt;
}

std::optional<FetchData> ReadFetchData(const Imap4Response& response) {
    FetchData data;
    data.number = FetchMessageNumber(response.FirstLine());
    if (data.number <= 0) {
        return std::nullopt;
    }
    Cursor cursor(response);
    const std::string_view first = cursor.Rest();
    const std::size_t open = first.find('(');
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    cursor.Skip(open + 1);
    for (;;) {
        if (cursor.Peek() == ')') {
            return data;
        }
        std::string name;
        FetchValue value;
        if (!ReadItemName(cursor, name) || cursor.Peek() != ' ') {
            return std::nullopt;
        }
        cursor.Skip();
        if (!ReadValue(cursor, value)) {
            return std::nullopt;
        }
        data.items.emplace_back(std::move(name), std::move(value));
        if (cursor.Peek() == ' ') {
            cursor.Skip();
        } else if (cursor.Peek() != ')') {
            return std::nullopt;
        }
    }
}

}  // namespace Korvel
