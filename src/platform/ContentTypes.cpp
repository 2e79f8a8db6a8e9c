// The content-type table from /etc/mime.types or the built-in copy in resources/.
#include "platform/ContentTypes.h"

#include <array>

#include "platform/File.h"

namespace Korvel::Platform {
namespace {

constexpr std::string_view kBuiltInTable =
#include "../../resources/ContentTypes.inc"
    ;

constexpr const char* kSystemTablePath = "/etc/mime.types";

std::string AsciiLower(std::string_view text) {
    std::string lower(text);
    for (char& c : lower) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return lower;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

/// Splits `line` into blank-separated words.
template <typename OnWord>
void ForEachWord(std::string_view line, OnWord onWord) {
    size_t pos = 0;
    while (pos < line.size()) {
        while (pos < line.size() && IsBlank(line[pos])) {
            ++pos;
        }
        const size_t start = pos;
        while (pos < line.size() && !IsBlank(line[pos])) {
            ++pos;
        }
        if (pos > start) {
            onWord(line.substr(start, pos - start));
        }
    }
}

/// The whole of the system table, or nothing when it cannot be read.
std::optional<std::string> ReadSystemTable() {
    int error = 0;
    File file = OpenFile(kSystemTablePath, "rb", error);
    if (!file.IsOpen()) {
        return std::nullopt;
    }
    std::string text;
    std::array<char, 8192> chunk{};
    while (const size_t n = file.Read(chunk.data(), chunk.size())) {
        text.append(chunk.data(), n);
    }
    return text;
}

}  // namespace

ContentTypeTable ContentTypeTable::Parse(std::string_view mimeTypesText) {
    ContentTypeTable table;
    while (!mimeTypesText.empty()) {
        const size_t end = mimeTypesText.find('\n');
        std::string_view line = mimeTypesText.substr(0, end);
        mimeTypesText.remove_prefix(end == std::string_view::npos ? mimeTypesText.size() : end + 1);
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) {
            line = line.substr(0, hash);
        }
        std::string type;
        ForEachWord(line, [&](std::string_view word) {
            if (type.empty()) {
                type = std::string(word);
                return;
            }
            const std::string extension = AsciiLower(word);
            table.m_typeOfExtension.emplace(extension, type);
            table.m_extensionOfType.emplace(AsciiLower(type), extension);
        });
    }
    return table;
}

const ContentTypeTable& ContentTypeTable::BuiltIn() {
    static const ContentTypeTable table = Parse(kBuiltInTable);
    return table;
}

const ContentTypeTable& ContentTypeTable::System() {
    static const ContentTypeTable table = [] {
        if (const auto text = ReadSystemTable()) {
            ContentTypeTable parsed = Parse(*text);
            if (!parsed.IsEmpty()) {
                return parsed;
            }
        }
        return BuiltIn();
    }();
    return table;
}

std::optional<std::string> ContentTypeTable::TypeOfExtension(std::string_view extension) const {
    if (!extension.empty() && extension.front() == '.') {
        extension.remove_prefix(1);
    }
    const auto found = m_typeOfExtension.find(AsciiLower(extension));
    if (found == m_typeOfExtension.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> ContentTypeTable::ExtensionOfType(std::string_view contentType) const {
    const auto found = m_extensionOfType.find(AsciiLower(contentType));
    if (found == m_extensionOfType.end()) {
        return std::nullopt;
    }
    return found->second;
}

std::optional<std::string> ContentTypeOfExtension(std::string_view extension) {
    return ContentTypeTable::System().TypeOfExtension(extension);
}

std::optional<std::string> ExtensionOfContentType(std::string_view contentType) {
    return ContentTypeTable::System().ExtensionOfType(contentType);
}

}  // namespace Korvel::Platform
