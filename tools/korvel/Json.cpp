// A small JSON writer (see Json.h).
#include "Json.h"

#include <array>
#include <cstdio>

namespace KorvelTool {

void JsonWriter::Separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_first.empty()) {
        if (!m_first.back()) {
            m_out << ',';
        }
        m_first.back() = false;
    }
}

void JsonWriter::Quoted(std::string_view text) {
    m_out << '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"':
                m_out << "\\\"";
                break;
            case '\\':
                m_out << "\\\\";
                break;
            case '\n':
                m_out << "\\n";
                break;
            case '\r':
                m_out << "\\r";
                break;
            case '\t':
                m_out << "\\t";
                break;
            default:
                if (byte < 0x20 || byte == 0x7F) {
                    std::array<char, 8> escaped{};
                    std::snprintf(escaped.data(), escaped.size(), "\\u%04x", byte);
                    m_out << escaped.data();
                } else {
                    m_out << c;
                }
        }
    }
    m_out << '"';
}

JsonWriter& JsonWriter::BeginObject() {
    Separate();
    m_out << '{';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject() {
    m_first.pop_back();
    m_out << '}';
    return *this;
}

JsonWriter& JsonWriter::BeginArray() {
    Separate();
    m_out << '[';
    m_first.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray() {
    m_first.pop_back();
    m_out << ']';
    return *this;
}

JsonWriter& JsonWriter::Key(std::string_view name) {
    Separate();
    Quoted(name);
    m_out << ':';
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::String(std::string_view text) {
    Separate();
    Quoted(text);
    return *this;
}

JsonWriter& JsonWriter::StringOrNull(const std::optional<std::string>& text) {
    return text ? String(std::string_view(*text)) : Null();
}

JsonWriter& JsonWriter::Number(int64_t value) {
    Separate();
    m_out << value;
    return *this;
}

JsonWriter& JsonWriter::Bool(bool value) {
    Separate();
    m_out << (value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::Null() {
    Separate();
    m_out << "null";
    return *this;
}

JsonWriter& JsonWriter::Strings(const std::optional<std::vector<std::string>>& items) {
    if (!items) {
        return Null();
    }
    BeginArray();
    for (const std::string& item : *items) {
        String(std::string_view(item));
    }
    return EndArray();
}

void JsonWriter::Finish() {
    m_out << '\n';
}

}  // namespace KorvelTool
